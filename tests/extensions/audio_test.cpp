// The audio libraries as a user meets them: OrvPad loads both from its ORVExt
// folder, and typed lines play into and record from WAV files (the back end
// that the environment variables ORV_AUDIO and ORV_AUDIO_IN select). Python's
// wave module reads what playback wrote and writes what recording reads.
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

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
    ::unsetenv("ORV_AUDIO");
    ::unsetenv("ORV_AUDIO_IN");
    f.start();
  }
  ~AudioHost() {
    ::unsetenv("ORV_AUDIO");
    ::unsetenv("ORV_AUDIO_IN");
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
};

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
    const char* device;  // ORV_AUDIO, or null to leave it unset
    const char* line;
    const char* error;
  } cases[] = {
      {"bogus", "audioplay([1 2])", "Cannot open audio output device\n"},
      {"wav:/nonexistent/folder/out.wav", "audioplay([1 2])", "Cannot open audio output device\n"},
      {nullptr, "audioplay([1 2], audioset('SampleRate', 0))", "Cannot open audio output device\n"},
      {nullptr, "audioplay([1 2], audioset('SampleRate', NaN))", "Cannot open audio output device\n"},
      {nullptr, "audioplay([1 2], audioset('SampleRate', Inf))", "Cannot open audio output device\n"},
      {nullptr, "audiorecord(1, audiorecordset('SampleRate', -8000))", "Cannot open audio input device\n"},
  };
  for (const auto& c : cases) {
    if (c.device) ::setenv("ORV_AUDIO", c.device, 1);
    else ::unsetenv("ORV_AUDIO");
    EXPECT_EQ(h.out(c.line), c.error) << c.line;
  }
  ::setenv("ORV_AUDIO", "bogus", 1);
  EXPECT_EQ(h.out("try, audioplay(1); catch, [m, id] = lasterr; disp(id), end"), "audio:open\n");
  ::setenv("ORV_AUDIO_IN", "bogus", 1);
  EXPECT_EQ(h.out("try, audiorecord(1); catch, [m, id] = lasterr; disp(id), disp(m), end"),
            "audio:open\nCannot open audio input device\n");
  ::unsetenv("ORV_AUDIO");
  ::unsetenv("ORV_AUDIO_IN");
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
  ::unsetenv("ORV_AUDIO_IN");
  EXPECT_EQ(h.out("y = audiorecord(0.5); v = {class(y), size(y), any(y(:))}"), h.out("v = {'int16', [22050 2], false}"));
  EXPECT_EQ(h.out("y = audiorecord(0.5, audiorecordset('Stereo', false)); v = size(y)"), h.out("v = [22050 1]"));
  // What playback wrote, recording reads back.
  h.playInto("loop.wav");
  ::setenv("ORV_AUDIO_IN", ("wav:" + h.file("loop.wav")).c_str(), 1);
  EXPECT_EQ(h.out("x = int16([1 2; 3 4; -5 -6]); audioplay(x, audioset('SampleRate', 16000)); "
                  "v = audiorecord(3 / 16000, audiorecordset('SampleRate', 16000)) === x"),
            h.out("v = true"));
}

// Repeat Inf plays until the break key (one of the host's three) is held:
// the call answers halted and the file holds whole passes over the buffer.
TEST(AudioExtension, TheBreakKeyStopsPlaybackWithoutEnd) {
  AudioHost h;
  const std::string reference = [&] {
    h.f.keys.held[keyDown] = true;
    const std::string o = h.out("while 1, end");
    h.f.keys.held[keyDown] = false;
    return o;
  }();
  ASSERT_NE(reference, "");
  h.playInto("endless.wav");
  const std::string path = h.file("endless.wav");
  // Held once the file holds more than ten passes.
  std::thread presser([&] {
    struct stat st{};
    for (int i = 0; i < 2000; ++i) {
      if (::stat(path.c_str(), &st) == 0 && st.st_size > 44 + 10 * 8) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    h.f.keys.held[keyDown] = true;
  });
  const std::string o = h.out("audioplay(int16([1 2; 3 4]), audioset('Repeat', Inf))");
  presser.join();
  h.f.keys.held[keyDown] = false;
  EXPECT_EQ(o, reference);
  std::string info = h.wav("endless.wav");
  int rate = 0, channels = 0, width = 0, frames = 0;
  ASSERT_EQ(std::sscanf(info.c_str(), "%d %d %d %d", &rate, &channels, &width, &frames), 4) << info;
  EXPECT_EQ(channels, 2);
  EXPECT_GT(frames, 20);
  EXPECT_EQ(frames % 2, 0);
  EXPECT_EQ(info.substr(info.find('\n'), 17), "\n1 2 3 4 1 2 3 4 ");
  // Recording is stopped in the same way.
  ::unsetenv("ORV_AUDIO_IN");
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

}  // namespace
