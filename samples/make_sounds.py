#!/usr/bin/env python3
"""The sample game's sounds: a looping music (an arpeggio whose notes fade to
silence, so the loop point does not click), a short chime and the button's click,
as 44100 Hz 16-bit stereo WAV files. Usage: make_sounds.py MUSIC.wav CHIME.wav CLICK.wav"""
import math
import struct
import sys

RATE = 44100


def write_wav(path, frames):
    data = b"".join(struct.pack("<hh", left, right) for left, right in frames)
    with open(path, "wb") as out:
        out.write(b"RIFF" + struct.pack("<I", 36 + len(data)) + b"WAVE")
        out.write(b"fmt " + struct.pack("<IHHIIHH", 16, 1, 2, RATE, RATE * 4, 4, 16))
        out.write(b"data" + struct.pack("<I", len(data)) + data)


def note(freq, seconds, level, pan):
    count = int(seconds * RATE)
    frames = []
    for i in range(count):
        t = i / RATE
        # a quick rise, then a fall that reaches zero at the note's end
        envelope = min(1.0, t / 0.01) * (1.0 - i / count) ** 2
        tone = math.sin(2 * math.pi * freq * t) + 0.3 * math.sin(4 * math.pi * freq * t)
        value = level * envelope * tone
        frames.append((int(32767 * value * (1 - pan)), int(32767 * value * pan)))
    return frames


def music():
    # C major, A minor, F major, G major: four bars of eighth notes, two seconds a bar
    chords = [(261.63, 329.63, 392.00), (220.00, 261.63, 329.63),
              (174.61, 220.00, 261.63), (196.00, 246.94, 293.66)]
    frames = []
    for chord in chords:
        for step in range(8):
            freq = chord[step % 3] * (2 if step in (3, 7) else 1)
            frames += note(freq, 0.25, 0.25, 0.3 + 0.4 * (step % 2))
    return frames


def chime():
    a = note(1318.51, 0.3, 0.3, 0.5)
    b = note(1975.53, 0.3, 0.2, 0.5)
    return [(x[0] + y[0], x[1] + y[1]) for x, y in zip(a, b)]


def click():
    # a short tick that dies away within 60 ms
    return note(880.0, 0.06, 0.35, 0.5)


if __name__ == "__main__":
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    write_wav(sys.argv[1], music())
    write_wav(sys.argv[2], chime())
    write_wav(sys.argv[3], click())
