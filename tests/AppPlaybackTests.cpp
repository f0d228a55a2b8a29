// The app playing a file for real: its window on the X display (under Xvfb), its audio through
// the framework's JACK device on a private JACK server with the dummy driver, driven as a user
// drives it (the PLAY and BYPASS buttons, the space bar, a drag on the waveform).
#include "files/AudioFileWriting.h"
#include "gui/Components.h"
#include "plugin/PluginProcessor.h"
#include "standalone/MainWindow.h"

#include "support/ComponentLookup.h"
#include "support/MessageLoop.h"
#include "support/Signals.h"
#include "support/XErrors.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
using KestrinTest::runMessages;
using KestrinTest::runMessagesUntil;

constexpr double rate = 48000.0;
constexpr int period = 512;

// A JACK server of this test's own, named so that no other run meets it. It is ended by its own id,
// and ends with this process should the test die first.
class PrivateJackServer
{
public:
    PrivateJackServer()
    {
        const auto name = "kestrin-app-test-" + juce::String (juce::Random::getSystemRandom().nextInt (1 << 30));
        setenv ("JACK_DEFAULT_SERVER", name.toRawUTF8(), 1);
        setenv ("JACK_NO_START_SERVER", "1", 1);
        // Sync mode: a slow cycle on a busy machine delays the graph instead of dropping the client.
        const std::vector<std::string> arguments { "jackd",
                                                   "--no-realtime",
                                                   "--sync",
                                                   "-t",
                                                   "20000",
                                                   "-n",
                                                   name.toStdString(),
                                                   "-d",
                                                   "dummy",
                                                   "-r",
                                                   std::to_string ((int) rate),
                                                   "-p",
                                                   std::to_string (period) };
        std::vector<char*> argv;

        for (const auto& argument : arguments)
            argv.push_back (const_cast<char*> (argument.c_str()));

        argv.push_back (nullptr);
        const auto parent = ::getpid();
        pid = ::fork();

        if (pid == 0)
        {
            ::prctl (PR_SET_PDEATHSIG, SIGTERM);

            if (::getppid() != parent)
                ::_exit (1);

            const auto devNull = ::open ("/dev/null", O_WRONLY);
            ::dup2 (devNull, STDOUT_FILENO);
            ::dup2 (devNull, STDERR_FILENO);
            ::execvp ("jackd", argv.data());
            ::_exit (127);
        }

        juce::ChildProcess wait;
        ready = pid > 0 && wait.start (juce::StringArray { "jack_wait", "--wait", "--timeout", "15" }, 0)
                && wait.waitForProcessToFinish (20000) && wait.getExitCode() == 0;
    }

    ~PrivateJackServer()
    {
        if (pid <= 0)
            return;

        ::kill (pid, SIGTERM);

        for (int i = 0; i < 100 && ::waitpid (pid, nullptr, WNOHANG) == 0; ++i)
            juce::Thread::sleep (100);

        if (::waitpid (pid, nullptr, WNOHANG) == 0)
        {
            ::kill (pid, SIGKILL);
            ::waitpid (pid, nullptr, 0);
        }
    }

    bool isReady() const noexcept { return ready; }

private:
    pid_t pid = -1;
    bool ready = false;
};

struct AppPlayback : public ::testing::Test
{
    static void SetUpTestSuite() { jack = std::make_unique<PrivateJackServer>(); }
    static void TearDownTestSuite() { jack = nullptr; }

    void SetUp() override
    {
        Kestrin::Testing::ignoreXErrors();
        ASSERT_TRUE (jack->isReady()) << "the JACK server did not come up (jackd and jack_wait: scripts/install-deps.sh test)";

        folder = juce::File::createTempFile ("kestrin-playback");
        folder.createDirectory();
        window = std::make_unique<Kestrin::MainWindow> (&settings);
        window->setVisible (true);

        auto& devices = window->getPluginHolder().deviceManager;
        devices.setCurrentAudioDeviceType ("JACK", true);
        auto setup = devices.getAudioDeviceSetup();
        setup.bufferSize = period;
        ASSERT_EQ (devices.setAudioDeviceSetup (setup, true), "");
        ASSERT_NE (devices.getCurrentAudioDevice(), nullptr);
        ASSERT_EQ (devices.getCurrentAudioDevice()->getCurrentSampleRate(), rate);
        runMessages (100);
        EXPECT_EQ (window->getNoticeText(), "") << "a device runs, and the file (not the muted input) is what plays";
    }

    void TearDown() override
    {
        window = nullptr;
        folder.deleteRecursively();
    }

    // A 1 kHz tone at -6 dBFS, at the file's own rate, opened in the app.
    void openTone (double seconds, double fileRate)
    {
        const auto file = folder.getChildFile ("tone.wav");
        const auto tone = KestrinTest::makeSine (2, (int) (seconds * fileRate), 1000.0, fileRate, 0.5f);
        {
            std::unique_ptr<juce::OutputStream> stream = std::make_unique<juce::FileOutputStream> (file);
            auto writer = Kestrin::createWriter (".wav", stream, fileRate, 2, { 24, false });
            ASSERT_NE (writer, nullptr);
            ASSERT_TRUE (writer->writeFromAudioSampleBuffer (tone, 0, tone.getNumSamples()));
        }

        window->openFile (file);
        ASSERT_TRUE (runMessagesUntil ([this] { return ! window->isOpening(); }, 20000));
        ASSERT_NE (window->getPlayer().getAudio(), nullptr);
    }

    juce::TextButton& button (juce::Component& parent, const char* text)
    {
        auto* found = KestrinTest::findChild<juce::TextButton> (parent, text);
        EXPECT_NE (found, nullptr) << text;
        return *found;
    }

    // Mouse events as the window's peer takes them from the display, at a point of `component`.
    void mouse (juce::Component& component, juce::Point<float> where, juce::ModifierKeys buttons)
    {
        time += 30;
        const auto inWindow = window->getLocalPoint (&component, where);
        window->getPeer()->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, inWindow, buttons,
                                             juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                                             time);
    }

    // The play position, read every 10 ms for a while, each with the time it was read.
    std::vector<std::pair<double, juce::int64>> watchPosition (int milliseconds)
    {
        std::vector<std::pair<double, juce::int64>> readings;
        const auto start = juce::Time::getMillisecondCounterHiRes();

        while (juce::Time::getMillisecondCounterHiRes() - start < milliseconds)
        {
            runMessages (10);
            readings.push_back ({ juce::Time::getMillisecondCounterHiRes(), window->getPlayer().getPosition() });
        }

        return readings;
    }

    static inline std::unique_ptr<PrivateJackServer> jack;
    juce::PropertySet settings;
    juce::File folder;
    std::unique_ptr<Kestrin::MainWindow> window;
    juce::int64 time = 2000000;
};

float decibels (float gain)
{
    return juce::Decibels::gainToDecibels (gain, -200.0f);
}
} // namespace

TEST_F (AppPlayback, PlayAdvancesThePositionMovesTheMetersAndBypassKeepsThePlace)
{
    // A file at 44.1 kHz plays on the 48 kHz device in its own time.
    constexpr double fileRate = 44100.0;
    openTone (20.0, fileRate);
    auto& strip = *window->getStrip();
    auto& processor = *dynamic_cast<KestrinAudioProcessor*> (window->getPluginHolder().processor.get());

    button (strip, "PLAY").triggerClick();
    ASSERT_TRUE (runMessagesUntil ([&] { return window->getPlayer().getPosition() > 0; }, 5000));
    const auto started = juce::Time::getMillisecondCounterHiRes();
    const auto from = window->getPlayer().getPosition();
    runMessages (1000);
    const auto seconds = (juce::Time::getMillisecondCounterHiRes() - started) / 1000.0;
    const auto played = (double) (window->getPlayer().getPosition() - from) / fileRate;
    std::cout << "played " << played << " s of the file in " << seconds << " s\n";

    // The dummy driver keeps time; a busy machine may hold the graph back a little, never ahead.
    EXPECT_GT (played, seconds * 0.7);
    EXPECT_LT (played, seconds + 2.0 * period / rate);
    EXPECT_EQ (button (strip, "PLAY").getButtonText(), "PAUSE");

    // The meters read the tone: in at -6 dBFS, out within a dB of it with the default settings.
    const auto levels = processor.getLevels();
    EXPECT_NEAR (decibels (levels.inputLeft), -6.02f, 0.05f);
    EXPECT_NEAR (decibels (levels.outputLeft), decibels (levels.inputLeft), 1.0f);
    auto* outputMeter = KestrinTest::findChild<Kestrin::LevelMeter> (*window->getEditor(), "OUTPUT");
    ASSERT_NE (outputMeter, nullptr);
    EXPECT_FALSE (outputMeter->isDark());

    // BYPASS while playing: the position goes on from where it was, without a jump either way.
    auto& bypass = button (*window->getEditor(), "BYPASS");
    std::vector<std::pair<double, juce::int64>> readings;

    for (int flip = 0; flip < 4; ++flip)
    {
        auto watched = watchPosition (250);
        readings.insert (readings.end(), watched.begin(), watched.end());
        bypass.triggerClick();
        runMessages (20);
        EXPECT_EQ (processor.apvts.getRawParameterValue ("bypass")->load(), flip % 2 == 0 ? 1.0f : 0.0f) << "flip " << flip;
    }

    double worstLead = 0.0;

    for (size_t i = 1; i < readings.size(); ++i)
    {
        const auto step = (double) (readings[i].second - readings[i - 1].second) / fileRate;
        const auto elapsed = (readings[i].first - readings[i - 1].first) / 1000.0;
        EXPECT_GE (step, 0.0) << "reading " << i << ": the position went back";
        worstLead = std::max (worstLead, step - elapsed);
    }

    // Never further on than the time that passed, give or take a device period or two.
    EXPECT_LT (worstLead, 2.0 * period / rate);

    // The space bar pauses, wherever on the panel the focus is.
    window->getEditor()->grabKeyboardFocus();
    window->getPeer()->handleKeyPress (juce::KeyPress::spaceKey, ' ');
    runMessages (100);
    EXPECT_FALSE (window->getPlayer().isPlaying());
    const auto paused = window->getPlayer().getPosition();
    runMessages (300);
    EXPECT_EQ (window->getPlayer().getPosition(), paused);

    // LIVE INPUT plays the input, muted from the first start, which the notice says; back to the
    // file, the mute no longer matters.
    button (strip, "LIVE INPUT").triggerClick();
    runMessages (50);
    EXPECT_EQ (window->getPlayer().getSource(), Kestrin::FilePlayer::Source::input);
    EXPECT_EQ (window->getNoticeText(),
               "The audio input is muted, so that speakers cannot feed back into a microphone; unmute it in the settings.");
    button (strip, "LIVE INPUT").triggerClick();
    runMessages (50);
    EXPECT_EQ (window->getPlayer().getSource(), Kestrin::FilePlayer::Source::file);
    EXPECT_EQ (window->getNoticeText(), "");
}

TEST_F (AppPlayback, LoopsTheRegionDraggedOnTheWaveform)
{
    openTone (10.0, rate);
    auto& strip = *window->getStrip();
    auto& waveform = strip.getWaveform();
    const auto width = (float) waveform.getWidth();
    const auto y = (float) waveform.getHeight() * 0.5f;

    // Drag from 30 % to 32 % of the file: three seconds in, a fifth of a second long.
    mouse (waveform, { width * 0.30f, y }, {});
    mouse (waveform, { width * 0.30f, y }, juce::ModifierKeys::leftButtonModifier);
    mouse (waveform, { width * 0.31f, y }, juce::ModifierKeys::leftButtonModifier);
    mouse (waveform, { width * 0.32f, y }, juce::ModifierKeys::leftButtonModifier);
    mouse (waveform, { width * 0.32f, y }, {});
    const auto region = window->getPlayer().getLoopRegion();
    EXPECT_NEAR ((double) region.start / rate, 3.0, 10.0 / width);
    EXPECT_NEAR ((double) region.end / rate, 3.2, 10.0 / width);
    EXPECT_TRUE (window->getPlayer().isLooping());
    EXPECT_TRUE (dynamic_cast<Kestrin::PanelButton&> (button (strip, "LOOP")).isActive());

    // A click on the region's start, then play: the position stays inside the region, and each
    // time it reaches the end it comes back to the start.
    const juce::Point<float> regionStart { waveform.xOf (region.start) + 0.5f, y };
    mouse (waveform, regionStart, {});
    mouse (waveform, regionStart, juce::ModifierKeys::leftButtonModifier);
    mouse (waveform, regionStart, {});
    button (strip, "PLAY").triggerClick();
    ASSERT_TRUE (runMessagesUntil ([&] { return window->getPlayer().getPosition() > region.start; }, 5000));

    const auto readings = watchPosition (1200);
    int returns = 0;

    for (size_t i = 0; i < readings.size(); ++i)
    {
        EXPECT_GE (readings[i].second, region.start) << "reading " << i;
        EXPECT_LT (readings[i].second, region.end) << "reading " << i;

        if (i > 0 && readings[i].second < readings[i - 1].second)
            ++returns;
    }

    // 1.2 s over a 0.2 s region: about six returns, fewer on a busy machine.
    EXPECT_GE (returns, 3);
    EXPECT_LE (returns, 7);
}
