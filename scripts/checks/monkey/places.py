"""Where the window's parts stand, as the build writes them from the window
itself: window-geometry.json beside the program, each part's name with its
left, top, width and height in pixels from the window's top left corner.
"""
import json
import os


def load(program):
    path = os.path.join(os.path.dirname(os.path.abspath(program)), "window-geometry.json")
    with open(path) as f:
        return {name: tuple(place) for name, place in json.load(f).items()}


def centre(place):
    left, top, width, height = place
    return left + width // 2, top + height // 2
