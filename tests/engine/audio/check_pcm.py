#!/usr/bin/env python3
"""Reads a sound file with Python's own wave / aifc modules and prints
"KIND RATE CHANNELS SAMPLE_WIDTH FRAMES" and then every 16-bit sample, so a
test can compare what an outside program sees with what was recorded."""
import array
import sys
import warnings

warnings.simplefilter("ignore", DeprecationWarning)

path = sys.argv[1]
with open(path, "rb") as f:
    magic = f.read(4)
if magic == b"FORM":
    import aifc
    kind, reader, big_endian = "aiff", aifc.open(path, "rb"), True
else:
    import wave
    kind, reader, big_endian = "wav", wave.open(path, "rb"), False

frames = reader.getnframes()
print(kind, reader.getframerate(), reader.getnchannels(), reader.getsampwidth(), frames)
samples = array.array("h", reader.readframes(frames))
if big_endian != (sys.byteorder == "big"):
    samples.byteswap()
print(" ".join(map(str, samples)))
