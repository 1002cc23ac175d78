// The monitor's command line.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "monitor/output/output_options.h"

struct monitor_options {
  std::string source;
  std::string source_credentials_file;  // the stream's user and password
  std::string rtsp_transport = "tcp";
  bool poll = false;                 // the source is a still-image URL
  bool follow = false;               // the source folder is followed for new pictures
  bool exit_if_unavailable = false;  // a live source that cannot be opened at start is an error
  std::string map = "parking_map.txt";
  std::string model = "LeNetTest.dat";
  bool model_given = false;  // else the working folder's LeNetTest.dat, or the shipped model
  std::vector<std::string> ensemble;  // models whose margins are averaged, instead of one
  bool decode_every_frame = false;    // even when a stream's keyframes would do
  bool keep_memory = false;           // a slow live source's free pages kept between frames
  bool adapt_swap_auto = false;       // a model trained from the page goes in force when better
  int learn_every = 0;            // kept frames between the camera's trainings of itself, 0 never
  std::string engine = "onednn";  // what runs the network: onednn, or dlib as trained
  int every = 1;                  // classify every Nth frame of a file or folder
  double rate = 2;                // at most this many classified frames a second, live
  bool rate_given = false;        // a file or folder is then replayed at that pace
  int hold = 3;                   // classified frames in a row that must agree, if given
  bool hold_given = false;        // else the hold follows the source's pace (choose_hold)
  double hold_for = 0;            // seconds of the source's clock they must agree too, 0 for none
  int refresh = 20;               // classified frames after which every space is classified
  bool all_spaces = false;
  std::string overstay;      // minutes for every space, or a "space,minutes" file
  double frozen_after = 10;  // seconds the same picture may repeat
  double view_check = 10;    // seconds between checks of the view, 0 never
  double view_follow = 20;   // the farthest (pixels) a moved view is followed
  bool quiet = false;
  output_options out;
  std::vector<std::string> cameras;  // options files, one camera each, watched together
};

// The --help text, made from the same table that reads the options.
std::string monitor_help();

// Throws std::invalid_argument naming the option and what is wrong. With
// --cameras, only `cameras` and what applies to the group are read: each
// camera's options are parse_camera_options'.
monitor_options parse_monitor_options(int argc, char** argv);

// One camera of --cameras: its options `file`, under the command line's
// options (which win), every relative path of it made `folder`'s;
// `group_cameras`, how many cameras the command line names.
monitor_options parse_camera_options(const std::string& file, const std::filesystem::path& folder,
                                     std::size_t group_cameras, int argc, char** argv);

// Every relative path the options name (files, folders, a video or folder
// source, not a URL or camera number) made `folder`'s.
void place_in_folder(monitor_options& options, const std::filesystem::path& folder);
