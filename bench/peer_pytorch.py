#!/usr/bin/python3
"""The occupancy network in PyTorch, measured on the data occupancy_bench
wrote, with the same figures: a peer to compare the program's speed with.

    peer_pytorch.py DATA_DIR

Same layer stack (LeNet-style, 40 x 40 gray input scaled by 1/256), loss
(softmax log loss), solver (SGD, momentum 0.9, weight decay 0.0005, learning
rate 0.01) and batch of 10; one thread, as the program uses one BLAS thread.
Prints "figure value unit" lines."""

import io
import os
import resource
import statistics
import subprocess
import sys
import time

import cv2
import numpy as np
import torch
from torch import nn

torch.set_num_threads(1)


def network():
    return nn.Sequential(
        nn.Conv2d(1, 6, 5, padding=2), nn.ReLU(), nn.MaxPool2d(2, 2),
        nn.Conv2d(6, 16, 5, padding=2), nn.ReLU(), nn.MaxPool2d(2, 2),
        nn.Conv2d(16, 32, 3, padding=1), nn.ReLU(), nn.MaxPool2d(2, 2),
        nn.Flatten(),
        nn.Linear(800, 120), nn.ReLU(),
        nn.Linear(120, 84), nn.ReLU(),
        nn.Linear(84, 2))


def load(data):
    pixels = np.fromfile(os.path.join(data, "crops.u8"), dtype=np.uint8).reshape(-1, 1, 40, 40)
    labels = np.loadtxt(os.path.join(data, "labels.txt"), dtype=np.int64)
    return torch.from_numpy(pixels.astype(np.float32) / 256.0), torch.from_numpy(labels)


def report(figure, value, unit):
    print(f"{figure} {value:.6g} {unit}", flush=True)


def train_rate(images, labels, epochs=2):
    net = network()
    solver = torch.optim.SGD(net.parameters(), lr=0.01, momentum=0.9, weight_decay=0.0005)
    loss_fn = nn.CrossEntropyLoss()
    start = time.perf_counter()
    for _ in range(epochs):
        for i in range(0, len(images), 10):
            solver.zero_grad()
            loss = loss_fn(net(images[i:i + 10]), labels[i:i + 10])
            loss.backward()
            solver.step()
    return len(images) * epochs / (time.perf_counter() - start), net


def median_ms(repetitions, work):
    times = []
    for _ in range(repetitions):
        start = time.perf_counter()
        work()
        times.append(time.perf_counter() - start)
    return statistics.median(times) * 1e3


def read_map(path):
    with open(path) as f:
        count = int(f.readline())
        spaces = []
        for _ in range(count):
            points = f.readline().strip().split("->")[1].strip(";").split(";")
            spaces.append(np.array([[float(v) for v in p.split(",")] for p in points[:4]], np.float32))
    return spaces


def memory_child(count):
    images, labels = load(sys.argv[2])
    images, labels = images[:count].clone(), labels[:count].clone()
    train_rate(images, labels, epochs=1)
    print(resource.getrusage(resource.RUSAGE_SELF).ru_maxrss)


def main():
    if len(sys.argv) == 4 and sys.argv[1] == "--train-memory":
        memory_child(int(sys.argv[3]))
        return
    data = sys.argv[1]
    all_images, all_labels = load(data)
    images, labels = all_images[:1000], all_labels[:1000]

    rate, net = max((train_rate(images, labels) for _ in range(3)), key=lambda r: r[0])
    report("train_rate", rate, "samples/s")
    net.eval()

    with torch.no_grad():
        one = images[:1]
        net(one)
        report("classify_latency", median_ms(2001, lambda: net(one).argmax(1).item()), "ms")

        colour = cv2.imread(os.path.join(data, "frame.png"))
        frame = cv2.cvtColor(colour, cv2.COLOR_BGR2GRAY)
        spaces = read_map(os.path.join(data, "parking_map.txt"))
        target = np.array([[0, 0], [80, 0], [80, 80], [0, 80]], np.float32)

        def extract():
            return [cv2.warpPerspective(frame, cv2.findHomography(s, target)[0], (80, 80))
                    for s in spaces]

        def frame_compute():
            for patch in extract():
                small = cv2.resize(patch, (40, 40))
                net(torch.from_numpy(small).float().div_(256.0).view(1, 1, 40, 40)).argmax(1).item()

        # The same road with every fit made once and the 56 patches as one batch.
        homographies = [cv2.findHomography(s, target)[0] for s in spaces]

        def full_pass():
            gray = cv2.cvtColor(colour, cv2.COLOR_BGR2GRAY)
            batch = np.stack([cv2.resize(cv2.warpPerspective(gray, h, (80, 80)), (40, 40))
                              for h in homographies])
            net(torch.from_numpy(batch).float().div_(256.0).view(-1, 1, 40, 40)).argmax(1)

        def inputs():
            gray = cv2.cvtColor(colour, cv2.COLOR_BGR2GRAY)
            return np.stack([cv2.resize(cv2.warpPerspective(gray, h, (80, 80)), (40, 40))
                             for h in homographies])

        batch = torch.from_numpy(inputs()).float().div_(256.0).view(-1, 1, 40, 40)

        report("extract_56", median_ms(101, extract), "ms")
        report("frame_compute", median_ms(101, frame_compute), "ms")
        report("full_pass_56", median_ms(101, full_pass), "ms")
        report("inputs_56", median_ms(101, inputs), "ms")
        report("network_56", median_ms(101, lambda: net(batch).argmax(1)), "ms")

    buffer = io.BytesIO()
    torch.save(net.state_dict(), buffer)
    saved = buffer.getvalue()

    def read_model():
        fresh = network()
        fresh.load_state_dict(torch.load(io.BytesIO(saved)))

    report("model_read", median_ms(21, read_model), "ms")

    def peak(count):
        out = subprocess.run([sys.executable, __file__, "--train-memory", data, str(count)],
                             capture_output=True, text=True, check=True).stdout
        return int(out.split()[-1])

    small, large = peak(1000), peak(5000)
    report("train_peak_rss_1000", small / 1024.0, "MiB")
    report("train_memory_per_1000", (large - small) / 4.0 / 1024.0, "MiB")


if __name__ == "__main__":
    main()
