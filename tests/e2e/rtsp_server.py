#!/usr/bin/python3
"""A camera as the tests need one: GStreamer's RTSP server on 127.0.0.1,
serving a video file as H.264 at /cam, in a loop, with basic sign-in.

    rtsp_server.py PORT VIDEO USER PASSWORD

Prints "ready" once it listens. Debian's python3-gi and
gir1.2-gst-rtsp-server-1.0, with the GStreamer plugins.
"""
import sys

import gi

gi.require_version("Gst", "1.0")
gi.require_version("GstRtspServer", "1.0")
from gi.repository import GLib, Gst, GstRtspServer  # noqa: E402

port, video, user, password = sys.argv[1:5]
Gst.init(None)

server = GstRtspServer.RTSPServer()
server.set_address("127.0.0.1")
server.set_service(port)

factory = GstRtspServer.RTSPMediaFactory()
# Decoded and encoded again, so any fixture video becomes the H.264 a camera
# sends, with a keyframe every second; one pipeline for every client.
factory.set_launch(
    "( multifilesrc location=%s loop=true ! decodebin ! videoconvert ! "
    "x264enc tune=zerolatency speed-preset=ultrafast key-int-max=10 ! "
    "rtph264pay name=pay0 pt=96 config-interval=1 )" % video
)
factory.set_shared(True)

auth = GstRtspServer.RTSPAuth()
token = GstRtspServer.RTSPToken()
token.set_string("media.factory.role", user)
auth.add_basic(GstRtspServer.RTSPAuth.make_basic(user, password), token)
server.set_auth(auth)
permissions = GstRtspServer.RTSPPermissions()
permissions.add_permission_for_role(user, "media.factory.access", True)
permissions.add_permission_for_role(user, "media.factory.construct", True)
factory.set_permissions(permissions)

server.get_mount_points().add_factory("/cam", factory)
if server.attach(None) == 0:
    sys.exit("cannot serve RTSP on 127.0.0.1:%s" % port)
print("ready", flush=True)
GLib.MainLoop().run()
