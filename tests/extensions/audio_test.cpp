// The audio libraries as a user meets them: OrvPad loads both from its ORVExt
// folder, and typed lines play into and record from WAV files (the back end
// that the environment variables ORV_AUDIO and ORV_AUDIO_IN select). Python's
// wave module reads what playback wrote and writes what recording reads.
//
// The ALSA back end is driven without a sound card: a test configuration of
// ALSA (ALSA_CONFIG_PATH: the system's configuration, then one of the test's
// own) defines devices of ALSA's "file" plugin over its "null" device, which
// write what is played to a WAV file and give what a raw file holds as the
// recorded sound, and a "default" device that plays into a file or that
// names a card that does not exist.
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "tests/extensions/run_command.h"
#include "tests/host/host_fixture.h"

namespace {

const std::string kPeer = std::string(ORV_EXTENSION_TEST_DIR) + "/audio_peer.py";

struct AudioHost {
  HostFixture f;

  explicit AudioHost(bool banners = false) {
    const std::string ext = f.path("ORVExt");
    EXPECT_EQ(::mkdir(ext.c_str(), 0755), 0);
    EXPECT_EQ(::symlink(ORV_AUDIO_OUT_LIBRARY, (ext + "/sonotx.so").c_str()), 0);
    EXPECT_EQ(::symlink(ORV_AUDIO_IN_LIBRARY, (ext + "/sonorx.so").c_str()), 0);
    f.setting("hideextmsg", banners ? "0" : "1");
    ::setenv("ORV_AUDIO", "null", 1);
    ::setenv("ORV_AUDIO_IN", "null", 1);
    f.start();
  }
  ~AudioHost() {
    ::unsetenv("ORV_AUDIO");
    ::unsetenv("ORV_AUDIO_IN");
    ::unsetenv("ALSA_CONFIG_PATH");
  }
  std::string out(const std::string& line) {
    f.takeOutput();
    f.type(line);
    return f.takeOutput();
  }
  std::string file(const std::string& name) const { return f.folder.path + "/" + name; }
  // Playback into the WAV file name.
  void playInto(const std::string& name) const { ::setenv("ORV_AUDIO", ("wav:" + file(name)).c_str(), 1); }
  // What Python's wave module reads in the file: "rate channels width frames"
  // and the samples on the next line.
  std::string wav(const std::string& name) const {
    std::string output;
    EXPECT_EQ(runCommand("/usr/bin/python3 " + kPeer + " info " + file(name), &output), 0) << output;
    return output;
  }
  void writeWav(const std::string& name, const std::string& format) const {
    std::string output;
    EXPECT_EQ(runCommand("/usr/bin/python3 " + kPeer + " write " + file(name) + " " + format, &output), 0) << output;
  }
  // What a line stopped by the break key answers.
  std::string halted() {
    f.keys.held[keyDown] = true;
    const std::string o = out("while 1, end");
    f.keys.held[keyDown] = false;
    return o;
  }
  // Types line and holds the break key once the file name holds more than
  // bytes bytes.
  std::string outUntilFileGrows(const std::string& line, const std::string& name, off_t bytes) {
    const std::string path = file(name);
    std::thread presser([&] {
      struct stat st{};
      for (int i = 0; i < 2000; ++i) {
        if (::stat(path.c_str(), &st) == 0 && st.st_size > bytes) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
      f.keys.held[keyDown] = true;
    });
    const std::string o = out(line);
    presser.join();
    f.keys.held[keyDown] = false;
    return o;
  }
  // ALSA reads the system's configuration and then text, from a new file
  // each time (it reads its configuration again when the list of files
  // changes).
  void alsaConfig(const std::string& text) {
    static int serial = 0;
    const std::string name = file("alsa" + std::to_string(++serial) + ".conf");
    writeWholeFile(name, text);
    ::setenv("ALSA_CONFIG_PATH", ("/usr/share/alsa/alsa.conf:" + name).c_str(), 1);
  }
};

// The libraries link ALSA where the build found it: then it is loaded with
// them.
bool alsaLoaded() {
  void* alsa = ::dlopen("libasound.so.2", RTLD_LAZY | RTLD_NOLOAD);
  if (alsa != nullptr) ::dlclose(alsa);
  return alsa != nullptr;
}

// An ALSA device that writes what it plays to the WAV file path.
std::string alsaWavSink(const std::string& device, const std::string& path) {
  return "pcm." + device + " { type file slave.pcm null file \"" + path + "\" format wav }\n";
}

TEST(AudioExtension, BannersAndTheRowsOfBothLibraries) {
  AudioHost shown(true);
  const std::string& text = shown.f.window.appended;
  EXPECT_NE(text.find("Audio output extension: audioplay, audioset\n"), std::string::npos) << text;
  EXPECT_NE(text.find("Audio input extension: audiorecord, audiorecordset\n"), std::string::npos) << text;
  AudioHost h;
  EXPECT_EQ(h.out("o = audioset; v = {o.Repeat, o.SampleRate}"), h.out("v = {1, 44100}"));
  EXPECT_EQ(h.out("o = audiorecordset('Stereo', false); v = {o.SampleRate, o.Stereo}"), h.out("v = {44100, false}"));
  EXPECT_EQ(h.out("o = audioset(audioset('Repeat', 3), 'SampleRate', 8000); v = {o.Repeat, o.SampleRate}"),
            h.out("v = {3, 8000}"));
}

// Doubles scaled by 32767 in single precision and truncated, clipped beyond
// [-1, 1]; integer classes taken as they are; columns beyond two dropped;
// Repeat plays the buffer that many times; the rate truncated.
TEST(AudioExtension, PlaybackWritesTheFramesOfTheWavFile) {
  AudioHost h;
  const struct {
    const char* line;
    const char* wav;
  } cases[] = {
      {"audioplay([0; 0.5; -0.5; 1; -1; 1.5; -2; NaN; 1e-5; 0.99999; -0.99999], audioset('SampleRate', 8000))",
       "8000 1 2 11\n0 16383 -16383 32767 -32767 32767 -32768 0 0 32766 -32766\n"},
      {"audioplay(int16([1 2 3; -4 -5 -6]), audioset('SampleRate', 22050.9))", "22050 2 2 2\n1 2 -4 -5\n"},
      {"audioplay([0.25 -0.25], audioset('SampleRate', 8000))", "8000 2 2 1\n8191 -8191\n"},
      {"audioplay(int16([7; -7]), audioset('Repeat', 3, 'SampleRate', 11025))", "11025 1 2 6\n7 -7 7 -7 7 -7\n"},
      {"audioplay(int16([7; -7]), audioset('Repeat', 0))", "44100 1 2 0\n\n"},
      {"audioplay(int16([7; -7]), audioset('Repeat', -2))", "44100 1 2 0\n\n"},
      {"audioplay([])", "44100 1 2 0\n\n"},
      {"audioplay([true; false])", "44100 1 2 2\n1 0\n"},
  };
  for (const auto& c : cases) {
    ::unlink(h.file("out.wav").c_str());
    h.playInto("out.wav");
    EXPECT_EQ(h.out(c.line), "") << c.line;
    EXPECT_EQ(h.wav("out.wav"), c.wav) << c.line;
  }
  // One second of mono sound at the default rate.
  h.playInto("second.wav");
  EXPECT_EQ(h.out("audioplay(sin((1:44100)' / 10) / 2)"), "");
  const std::string second = h.wav("second.wav");
  EXPECT_EQ(second.substr(0, second.find('\n')), "44100 1 2 44100");
  // A 1000 x 3 array plays its first two columns as stereo.
  h.playInto("three.wav");
  EXPECT_EQ(h.out("audioplay(int16([1:1000; 1001:2000; 2001:3000]'))"), "");
  const std::string three = h.wav("three.wav");
  EXPECT_EQ(three.substr(0, three.find('\n') + 23), "44100 2 2 1000\n1 1001 2 1002 3 1003 4");
}

TEST(AudioExtension, ErrorsOfBothLibraries) {
  AudioHost h;
  const struct {
    const char* device;  // ORV_AUDIO
    const char* line;
    const char* error;
  } cases[] = {
      {"bogus", "audioplay([1 2])", "Cannot open audio output device\n"},
      {"wav:/nonexistent/folder/out.wav", "audioplay([1 2])", "Cannot open audio output device\n"},
      {"null", "audioplay([1 2], audioset('SampleRate', 0))", "Cannot open audio output device\n"},
      {"null", "audioplay([1 2], audioset('SampleRate', NaN))", "Cannot open audio output device\n"},
      {"null", "audioplay([1 2], audioset('SampleRate', Inf))", "Cannot open audio output device\n"},
      {"null", "audiorecord(1, audiorecordset('SampleRate', -8000))", "Cannot open audio input device\n"},
  };
  for (const auto& c : cases) {
    ::setenv("ORV_AUDIO", c.device, 1);
    EXPECT_EQ(h.out(c.line), c.error) << c.line;
  }
  ::setenv("ORV_AUDIO", "bogus", 1);
  EXPECT_EQ(h.out("try, audioplay(1); catch, [m, id] = lasterr; disp(id), end"), "audio:open\n");
  ::setenv("ORV_AUDIO_IN", "bogus", 1);
  EXPECT_EQ(h.out("try, audiorecord(1); catch, [m, id] = lasterr; disp(id), disp(m), end"),
            "audio:open\nCannot open audio input device\n");
  ::setenv("ORV_AUDIO", "null", 1);
  ::setenv("ORV_AUDIO_IN", "null", 1);
  // Statuses of the engine: a 3-D array, values that are no samples, bad
  // options, a recording beyond the data stack.
  const struct {
    const char* line;
    const char* error;
  } statuses[] = {
      {"audioplay(ones(2, 2, 2))", "Bad size 'audioplay'\n"},
      {"audioplay({1})", "Wrong type 'audioplay'\n"},
      {"audioplay(1, 5)", "Wrong type 'audioplay'\n"},
      {"audioset('Loud', 1)", "Unknown option 'audioset'\n"},
      {"audiorecord('a')", "Wrong type 'audiorecord'\n"},
      {"audiorecord(Inf)", "Data stack overflow 'audiorecord'\n"},
      {"audiorecord(1e6)", "Data stack overflow 'audiorecord'\n"},
  };
  for (const auto& c : statuses) EXPECT_EQ(h.out(c.line), c.error) << c.line;
}

// Recording reads the frames of the WAV file and zeros after its end; without
// a file the null device records silence; durations of 0 or less give an
// empty single array without a device.
TEST(AudioExtension, RecordingFromAWavFile) {
  AudioHost h;
  h.writeWav("in.wav", "8000 2 1 -1 2 -2 32767 -32768");
  ::setenv("ORV_AUDIO_IN", ("wav:" + h.file("in.wav")).c_str(), 1);
  EXPECT_EQ(h.out("y = audiorecord(5 / 8000, audiorecordset('SampleRate', 8000)); v = {class(y), y}"),
            h.out("v = {'int16', int16([1 -1; 2 -2; 32767 -32768; 0 0; 0 0])}"));
  // The file's format must be the one asked for.
  EXPECT_EQ(h.out("y = audiorecord(0.01, audiorecordset('SampleRate', 8000, 'Stereo', false));"),
            "Cannot open audio input device\n");
  EXPECT_EQ(h.out("y = audiorecord(0.01);"), "Cannot open audio input device\n");
  h.writeWav("mono.wav", "11025 1 5 6 7");
  ::setenv("ORV_AUDIO_IN", ("wav:" + h.file("mono.wav")).c_str(), 1);
  EXPECT_EQ(h.out("y = audiorecord(2 / 11025, audiorecordset('SampleRate', 11025, 'Stereo', false))"),
            h.out("y = int16([5; 6])"));
  ::setenv("ORV_AUDIO_IN", "bogus", 1);
  const struct {
    const char* line;
    const char* same;
  } cases[] = {
      {"y = audiorecord(0); v = {class(y), size(y)}", "v = {'single', [0 0]}"},
      {"y = audiorecord(-1); v = {class(y), size(y)}", "v = {'single', [0 0]}"},
  };
  for (const auto& c : cases) EXPECT_EQ(h.out(c.line), h.out(c.same)) << c.line;
  ::setenv("ORV_AUDIO_IN", "null", 1);
  EXPECT_EQ(h.out("y = audiorecord(0.5); v = {class(y), size(y), any(y(:))}"), h.out("v = {'int16', [22050 2], false}"));
  EXPECT_EQ(h.out("y = audiorecord(0.5, audiorecordset('Stereo', false)); v = size(y)"), h.out("v = [22050 1]"));
  // What playback wrote, recording reads back.
  h.playInto("loop.wav");
  ::setenv("ORV_AUDIO_IN", ("wav:" + h.file("loop.wav")).c_str(), 1);
  EXPECT_EQ(h.out("x = int16([1 2; 3 4; -5 -6]); audioplay(x, audioset('SampleRate', 16000)); "
                  "v = audiorecord(3 / 16000, audiorecordset('SampleRate', 16000)) === x"),
            h.out("v = true"));
}

// The frames of the stereo WAV file name that endless playback of the
// samples 1, 2, ..., period (interleaved) wrote at rate: every sample follows
// the one before it as the buffer goes round.
int endlessFrames(const AudioHost& h, const std::string& name, int rate, int period) {
  const std::string info = h.wav(name);
  int fileRate = 0, channels = 0, width = 0, frames = 0;
  EXPECT_EQ(std::sscanf(info.c_str(), "%d %d %d %d", &fileRate, &channels, &width, &frames), 4) << info;
  EXPECT_EQ(fileRate, rate);
  EXPECT_EQ(channels, 2);
  const char* at = info.c_str() + info.find('\n') + 1;
  int index = 0, wrong = 0;
  for (char* end = nullptr;; at = end, ++index) {
    const long v = std::strtol(at, &end, 10);
    if (end == at) break;
    if (v != index % period + 1) ++wrong;
  }
  EXPECT_EQ(index, 2 * frames);
  EXPECT_EQ(wrong, 0);
  return frames;
}

// Repeat Inf plays until the break key (one of the host's three) is held:
// the call answers halted and the file holds whole passes over the buffer.
TEST(AudioExtension, TheBreakKeyStopsPlaybackWithoutEnd) {
  AudioHost h;
  const std::string reference = h.halted();
  ASSERT_NE(reference, "");
  h.playInto("endless.wav");
  // Held once the file holds more than ten passes.
  EXPECT_EQ(h.outUntilFileGrows("audioplay(int16([1 2; 3 4]), audioset('Repeat', Inf))", "endless.wav", 44 + 10 * 8),
            reference);
  const int frames = endlessFrames(h, "endless.wav", 44100, 4);
  EXPECT_GT(frames, 20);
  EXPECT_EQ(frames % 2, 0);
  // Recording is stopped in the same way.
  ::setenv("ORV_AUDIO_IN", "null", 1);
  std::thread later([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    h.f.keys.held[keyDown] = true;
  });
  const std::string r = h.out("y = audiorecord(3600, audiorecordset('SampleRate', 100));");
  later.join();
  h.f.keys.held[keyDown] = false;
  EXPECT_EQ(r, reference);
  EXPECT_EQ(h.out("v = 1"), h.out("w = 1;") + "v =\n     1\n");
}

// Through ALSA, playback writes the same frames as the WAV back end: the
// last pass of a loop, a buffer longer than the device's, loops that end in
// the middle of the device's buffer.
TEST(AudioExtension, AlsaPlaysTheFramesOfTheWavBackEnd) {
  AudioHost h;
  if (!alsaLoaded()) GTEST_SKIP() << "the audio libraries were built without ALSA";
  h.alsaConfig(alsaWavSink("orvsink", h.file("alsa.wav")));
  const char* lines[] = {
      "audioplay([0; 0.5; -0.5; 1; -1; 1.5; -2; NaN; 0.99999], audioset('SampleRate', 8000))",
      "audioplay(int16([1 2 3; -4 -5 -6]), audioset('SampleRate', 22050))",
      "audioplay(int16([7; -7]), audioset('Repeat', 3, 'SampleRate', 11025))",
      "audioplay(sin((1:10000)' / 10) / 2 * [1 -1], audioset('Repeat', 3))",
      "audioplay(int16(mod((1:3001)' * 37, 20000)), audioset('Repeat', 5, 'SampleRate', 8000))",
  };
  for (const char* line : lines) {
    ::unlink(h.file("alsa.wav").c_str());
    ::setenv("ORV_AUDIO", "alsa:orvsink", 1);
    EXPECT_EQ(h.out(line), "") << line;
    h.playInto("direct.wav");
    EXPECT_EQ(h.out(line), "") << line;
    const std::string direct = h.wav("direct.wav");
    EXPECT_EQ(h.wav("alsa.wav"), direct) << line;
  }
  // Repeat 0 and no samples open and close the device and play nothing.
  for (const char* line : {"audioplay(int16([7; -7]), audioset('Repeat', 0))", "audioplay([])"}) {
    ::unlink(h.file("alsa.wav").c_str());
    ::setenv("ORV_AUDIO", "alsa:orvsink", 1);
    EXPECT_EQ(h.out(line), "") << line;
    struct stat st{};
    EXPECT_TRUE(::stat(h.file("alsa.wav").c_str(), &st) != 0 || st.st_size <= 44) << line;
  }
}

// Unset, the variables choose ALSA's "default" device; where it does not
// exist (here: a card that is not there), both libraries fail to open it, and
// ALSA's own complaints never reach stderr.
TEST(AudioExtension, AlsaDefaultDeviceAndDevicesThatDoNotExist) {
  AudioHost h;
  if (!alsaLoaded()) GTEST_SKIP() << "the audio libraries were built without ALSA";
  h.alsaConfig(alsaWavSink("!default", h.file("default.wav")));
  ::unsetenv("ORV_AUDIO");
  EXPECT_EQ(h.out("audioplay(int16([5 -5; 6 -6]), audioset('SampleRate', 16000))"), "");
  EXPECT_EQ(h.wav("default.wav"), "16000 2 2 2\n5 -5 6 -6\n");
  ::unlink(h.file("default.wav").c_str());
  ::setenv("ORV_AUDIO", "alsa", 1);
  EXPECT_EQ(h.out("audioplay(int16([1; 2; 3]), audioset('SampleRate', 8000))"), "");
  EXPECT_EQ(h.wav("default.wav"), "8000 1 2 3\n1 2 3\n");

  h.alsaConfig("pcm.!default { type hw card 97 }\n");
  const struct {
    const char* output;  // ORV_AUDIO, or null for unset
    const char* input;   // ORV_AUDIO_IN
  } devices[] = {
      {nullptr, nullptr},
      {"alsa", "alsa"},
      {"alsa:nosuchdevice", "alsa:nosuchdevice"},
      {"alsa:hw:97,0", "alsa:hw:97,0"},
      {"alsa:", "alsa:"},
  };
  const std::string errors = h.file("stderr.txt");
  for (const auto& d : devices) {
    const std::string name = d.output ? d.output : "(unset)";
    if (d.output) ::setenv("ORV_AUDIO", d.output, 1);
    else ::unsetenv("ORV_AUDIO");
    if (d.input) ::setenv("ORV_AUDIO_IN", d.input, 1);
    else ::unsetenv("ORV_AUDIO_IN");
    std::fflush(stderr);
    const int saved = ::dup(2);
    const int sink = ::open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(sink, 0);
    ::dup2(sink, 2);
    ::close(sink);
    const std::string play = h.out("try, audioplay([1 2]); catch, [m, id] = lasterr; disp(id), disp(m), end");
    const std::string record = h.out("try, audiorecord(1); catch, [m, id] = lasterr; disp(id), disp(m), end");
    std::fflush(stderr);
    ::dup2(saved, 2);
    ::close(saved);
    EXPECT_EQ(play, "audio:open\nCannot open audio output device\n") << name;
    EXPECT_EQ(record, "audio:open\nCannot open audio input device\n") << name;
    EXPECT_EQ(readWholeFile(errors), "") << name;
  }
}

// Recording through ALSA reads what the device delivers, here the frames of
// a raw file; frames beyond the file's end are silent.
TEST(AudioExtension, AlsaRecordsTheFramesOfAFile) {
  AudioHost h;
  if (!alsaLoaded()) GTEST_SKIP() << "the audio libraries were built without ALSA";
  // 16-bit little-endian samples.
  const auto raw = [&](const std::string& name, const std::vector<int>& samples) {
    std::string bytes;
    for (int v : samples) {
      bytes += char(v & 0xFF);
      bytes += char((v >> 8) & 0xFF);
    }
    writeWholeFile(h.file(name), bytes);
    return "pcm.orv" + name.substr(0, name.find('.')) + " { type file slave.pcm null file \"/dev/null\" infile \"" +
           h.file(name) + "\" format raw }\n";
  };
  std::vector<int> ramp;
  for (int k = 0; k < 24000; ++k) ramp.push_back((k * 37 + 32768) % 65536 - 32768);
  h.alsaConfig(raw("short.raw", {1, -1, 2, -2, 32767, -32768}) + raw("ramp.raw", ramp));
  ::setenv("ORV_AUDIO_IN", "alsa:orvshort", 1);
  EXPECT_EQ(h.out("y = audiorecord(5 / 8000, audiorecordset('SampleRate', 8000)); v = {class(y), y}"),
            h.out("v = {'int16', int16([1 -1; 2 -2; 32767 -32768; 0 0; 0 0])}"));
  // Three seconds, over many reads.
  ::setenv("ORV_AUDIO_IN", "alsa:orvramp", 1);
  EXPECT_EQ(h.out("y = audiorecord(3, audiorecordset('SampleRate', 8000, 'Stereo', false)); "
                  "v = y === int16(mod((0:23999)' * 37 + 32768, 65536) - 32768)"),
            h.out("v = true"));
}

// Repeat Inf through ALSA plays until the break key is held: the call
// answers halted, and the device got the buffer over and over.
TEST(AudioExtension, TheBreakKeyStopsAlsaPlaybackWithoutEnd) {
  AudioHost h;
  if (!alsaLoaded()) GTEST_SKIP() << "the audio libraries were built without ALSA";
  const std::string reference = h.halted();
  h.alsaConfig(alsaWavSink("orvsink", h.file("endless.wav")));
  ::setenv("ORV_AUDIO", "alsa:orvsink", 1);
  EXPECT_EQ(h.outUntilFileGrows("audioplay(int16([1 2; 3 4; 5 6]), audioset('Repeat', Inf, 'SampleRate', 8000))",
                                "endless.wav", 44 + 100000),
            reference);
  EXPECT_GT(endlessFrames(h, "endless.wav", 8000, 6), 3 * 1000);
}

}  // namespace
