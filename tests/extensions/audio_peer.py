"""The other side of the audio tests, over Python's wave module.

  audio_peer.py info PATH              prints "rate channels width frames"
                                       and then the samples, interleaved
  audio_peer.py write PATH RATE CHANNELS S1 S2 ...
                                       writes 16-bit PCM samples (interleaved)
"""
import struct
import sys
import wave


def main():
    mode, path = sys.argv[1], sys.argv[2]
    if mode == "info":
        with wave.open(path, "rb") as w:
            frames = w.readframes(w.getnframes())
            n = len(frames) // 2
            samples = struct.unpack("<%dh" % n, frames)
            print(w.getframerate(), w.getnchannels(), w.getsampwidth(), w.getnframes())
            print(" ".join(str(s) for s in samples))
    elif mode == "write":
        rate, channels = int(sys.argv[3]), int(sys.argv[4])
        samples = [int(s) for s in sys.argv[5:]]
        with wave.open(path, "wb") as w:
            w.setnchannels(channels)
            w.setsampwidth(2)
            w.setframerate(rate)
            w.writeframes(struct.pack("<%dh" % len(samples), *samples))
    else:
        sys.exit("unknown mode " + mode)


main()
