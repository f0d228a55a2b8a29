/*
 * Draws a loaded file's waveform with its playhead and loop region, and builds the strip of
 * buttons and labels above it that drives a FilePlayer. The strip pulls its state from the player:
 * refresh runs on a 30 Hz timer and after each action, and sets the buttons, the time text and the
 * waveform's playhead and region. The waveform turns a click into a seek and a horizontal drag
 * into a loop region, through onSeek and onRegionChosen, which the strip wires to the player.
 * Open, recent files and export go out only through the strip's own callbacks, and setCanPlay
 * gates playing on a running device.
 */
#include "TransportStrip.h"

namespace Kestrin
{
WaveformView::WaveformView()
{
    // Repaints come only from the setters and from a drag, not from each mouse move over the view.
    setRepaintsOnMouseActivity (false);
}

// A new overview resets the playhead and the region, so the view starts at zero until the next
// refresh brings the player's values.
void WaveformView::setOverview (std::shared_ptr<const WaveformOverview> newOverview, juce::int64 lengthInSamples)
{
    overview = std::move (newOverview);
    length = lengthInSamples;
    position = 0;
    region = {};
    repaint();
}

void WaveformView::setPosition (juce::int64 newPosition)
{
    if (newPosition == position)
        return;

    // Repaints only when the playhead lands on another pixel column: with 441,000 samples over 500
    // pixels, one column is 882 samples, so many timer ticks cost no repaint.
    const auto moved = juce::roundToInt (xOf (newPosition)) != juce::roundToInt (xOf (position));
    position = newPosition;

    if (moved)
        repaint();
}

void WaveformView::setRegion (FilePlayer::Region newRegion, bool isLooping)
{
    // The strip sends the region 30 times a second, so an unchanged one must not repaint.
    if (newRegion == region && isLooping == looping)
        return;

    region = newRegion;
    looping = isLooping;
    repaint();
}

void WaveformView::setHint (const juce::String& text)
{
    hint = text;
    repaint();
}

juce::int64 WaveformView::sampleAt (float x) const noexcept
{
    // Gives 0 when there is no file or no width, so it never divides by zero.
    if (length <= 0 || getWidth() <= 0)
        return 0;

    // The fraction is clamped, so a drag past either edge gives 0 or length: with width 500 and
    // length 441,000, x = 250 gives 220,500, x = -10 gives 0.
    const auto fraction = juce::jlimit (0.0, 1.0, (double) x / (double) getWidth());
    return juce::jlimit ((juce::int64) 0, length, (juce::int64) std::llround (fraction * (double) length));
}

float WaveformView::xOf (juce::int64 sample) const noexcept
{
    // Unclamped: a sample past the length lands beyond the right edge.
    return length > 0 ? (float) ((double) sample / (double) length * getWidth()) : 0.0f;
}

void WaveformView::paint (juce::Graphics& g)
{
    const auto bounds = getLocalBounds().toFloat();
    g.setColour (Colors::background);
    g.fillRoundedRectangle (bounds, 3.0f);

    // With nothing loaded, only the hint is shown.
    if (overview == nullptr || length <= 0)
    {
        g.setColour (Colors::textDim);
        g.setFont (Fonts::getFont (13.0f));
        g.drawText (hint, getLocalBounds().reduced (8, 0), juce::Justification::centred, true);
        return;
    }

    // While dragging, the drag is shown instead of the player's region; the region is faint unless
    // looping, and at least 1 px wide.
    const auto shown = dragging ? dragged : region;

    if (! shown.isEmpty())
    {
        const auto x0 = xOf (shown.start), x1 = xOf (shown.end);
        g.setColour (Colors::accent.withAlpha (looping || dragging ? 0.22f : 0.08f));
        g.fillRect (juce::Rectangle<float> (x0, 0.0f, std::max (1.0f, x1 - x0), bounds.getHeight()));
    }

    // Each pixel column takes the lowest and highest sample of the overview's columns under it,
    // over both channels.
    const auto width = getWidth();
    const auto columns = overview->getNumColumns();
    const auto middle = bounds.getCentreY();
    const auto halfHeight = bounds.getHeight() * 0.5f - 2.0f;
    g.setColour (Colors::textLabel);

    for (int x = 0; x < width; ++x)
    {
        // Maps pixels to overview columns: with 1,000 columns over 500 pixels, x = 0 reads columns
        // 0 and 1; with 1,000 columns over 1,500 pixels, x = 1 reads column 0 and x = 2 reads
        // column 1. The max keeps at least one column per pixel.
        const auto first = x * columns / width;
        const auto last = std::max (first + 1, (x + 1) * columns / width);
        WaveformOverview::Span span;

        for (int c = first; c < last; ++c)
            for (int ch = 0; ch < overview->getNumChannels(); ++ch)
                if (const auto column = overview->getColumn (ch, c); ! column.isEmpty())
                {
                    span.include (column.low);
                    span.include (column.high);
                }

        if (! span.isEmpty())
        {
            // Samples are clipped to ±1 and drawn upward for positive values, so the bar's top
            // comes from the highest sample and its bottom from the lowest; each bar is at least 1
            // px tall.
            const auto top = middle - juce::jlimit (-1.0f, 1.0f, span.high) * halfHeight;
            const auto bottom = middle - juce::jlimit (-1.0f, 1.0f, span.low) * halfHeight;
            g.fillRect ((float) x, top, 1.0f, std::max (1.0f, bottom - top));
        }
    }

    g.setColour (Colors::accentBright);
    g.fillRect (juce::Rectangle<float> (xOf (position) - 1.0f, 0.0f, 2.0f, bounds.getHeight()));
}

void WaveformView::mouseDown (const juce::MouseEvent&)
{
    // Each press starts as a click; only mouseDrag can turn it into a drag.
    dragging = false;
}

void WaveformView::mouseDrag (const juce::MouseEvent& event)
{
    // A drag starts only once the pointer has moved dragThreshold horizontally from the press;
    // after that it keeps tracking even if the pointer comes back. The region is ordered from low
    // to high whichever way the drag went.
    if (length <= 0 || (! dragging && std::abs (event.position.x - event.mouseDownPosition.x) < dragThreshold))
        return;

    dragging = true;
    const auto a = sampleAt (event.mouseDownPosition.x), b = sampleAt (event.position.x);
    dragged = { std::min (a, b), std::max (a, b) };
    repaint();
}

void WaveformView::mouseUp (const juce::MouseEvent& event)
{
    if (length <= 0)
        return;

    if (dragging)
    {
        dragging = false;

        // A drag that ends on its start sample gives an empty region and is dropped, with no seek
        // either; a press without a drag seeks.
        if (onRegionChosen != nullptr && ! dragged.isEmpty())
            onRegionChosen (dragged);

        repaint();
    }
    else if (onSeek != nullptr)
    {
        onSeek (sampleAt (event.position.x));
    }
}

//==============================================================================
TransportStrip::TransportStrip (FilePlayer& playerToShow) : player (playerToShow)
{
    // The strip's own look-and-feel; the destructor detaches it before the member is destroyed.
    setLookAndFeel (&lookAndFeel);
    setOpaque (true);

    for (auto* button : { &openButton, &recentButton, &playButton, &loopButton, &inputButton, &exportButton })
    {
        // The space bar plays and pauses wherever the focus is; no button takes it.
        button->setWantsKeyboardFocus (false);
        addAndMakeVisible (*button);
    }

    openButton.onClick = [this]
    {
        if (onOpen != nullptr)
            onOpen();
    };
    recentButton.onClick = [this]
    {
        if (onShowRecent != nullptr)
            onShowRecent();
    };
    exportButton.onClick = [this]
    {
        if (onExport != nullptr)
            onExport();
    };
    playButton.onClick = [this] { togglePlay(); };
    loopButton.onClick = [this]
    {
        player.setLooping (! player.isLooping());
        // Refreshes at once so the button need not wait for the next timer tick.
        refresh();
    };
    inputButton.onClick = [this]
    {
        // Switching to live input also stops the file's playback; onSourceChanged is told after
        // the strip has refreshed.
        const auto toInput = player.getSource() == FilePlayer::Source::file;
        player.setSource (toInput ? FilePlayer::Source::input : FilePlayer::Source::file);

        if (toInput)
            player.setPlaying (false);

        refresh();

        if (onSourceChanged != nullptr)
            onSourceChanged();
    };

    for (auto* label : { &fileName, &time, &message })
    {
        label->setFont (Fonts::getFont (13.0f));
        label->setColour (juce::Label::textColourId, Colors::textBright);
        label->setMinimumHorizontalScale (0.6f);
        // Labels let clicks through, so a click on the message, which lies over the waveform's
        // bottom, still reaches the waveform.
        label->setInterceptsMouseClicks (false, false);
        addAndMakeVisible (*label);
    }

    time.setJustificationType (juce::Justification::centredRight);
    message.setFont (Fonts::getFont (12.0f));
    message.setColour (juce::Label::backgroundColourId, Colors::background.withAlpha (0.85f));
    message.setVisible (false);

    waveform.setHint ("Open a file, or drop one on the window, to play it through Kestrin");
    waveform.onSeek = [this] (juce::int64 position)
    {
        player.seek (position);
        refresh();
    };
    waveform.onRegionChosen = [this] (FilePlayer::Region region)
    {
        player.setLoopRegion (region);
        player.setLooping (true);
        refresh();
    };
    addAndMakeVisible (waveform);
    // The waveform was added after the message, so the message is brought back in front of it.
    message.toFront (false);

    setSize (baseWidth, baseHeight);
    refresh();
    startTimerHz (30);
}

TransportStrip::~TransportStrip()
{
    setLookAndFeel (nullptr);
}

void TransportStrip::showFile (std::shared_ptr<const WaveformOverview> overview)
{
    const auto& audio = player.getAudio();
    // A length of 0 when no audio is loaded makes the view show its hint.
    waveform.setOverview (std::move (overview), audio != nullptr ? audio->getLength() : 0);
    fileName.setText (audio != nullptr ? audio->file.getFileName() : juce::String(), juce::dontSendNotification);
    refresh();
}

void TransportStrip::showMessage (const juce::String& text, bool isError)
{
    message.setText (text, juce::dontSendNotification);
    message.setColour (juce::Label::textColourId, isError ? Colors::accentBright : Colors::textBright);
    // An empty text hides the message.
    message.setVisible (text.isNotEmpty());
}

void TransportStrip::setCanPlay (bool deviceRunning)
{
    canPlay = deviceRunning;
    refresh();
}

void TransportStrip::togglePlay()
{
    // Ignored without a running device or a loaded file; a press while on live input switches back
    // to the file first.
    if (! canPlay || player.getAudio() == nullptr)
        return;

    if (player.getSource() != FilePlayer::Source::file)
        player.setSource (FilePlayer::Source::file);

    player.setPlaying (! player.isPlaying());
    refresh();
}

juce::String TransportStrip::formatTime (double seconds)
{
    // Truncates to tenths and clamps negatives to zero: 75.37 s gives 753 tenths, shown as
    // "1:15.3".
    const auto tenths = (juce::int64) std::floor (std::max (0.0, seconds) * 10.0);
    return juce::String (tenths / 600) + ":" + juce::String ((tenths / 10) % 60).paddedLeft ('0', 2) + "."
           + juce::String (tenths % 10);
}

void TransportStrip::timerCallback()
{
    refresh();
}

void TransportStrip::refresh()
{
    const auto& audio = player.getAudio();
    const bool hasFile = audio != nullptr;
    const bool onFile = player.getSource() == FilePlayer::Source::file;
    const auto playable = canPlay && hasFile;

    playButton.setEnabled (playable);
    // Disabled buttons are dimmed to 40%.
    playButton.setAlpha (playable ? 1.0f : 0.4f);
    playButton.setButtonText (player.isPlaying() ? "PAUSE" : "PLAY");
    playButton.setActive (player.isPlaying());
    loopButton.setActive (player.isLooping());
    inputButton.setActive (! onFile);
    exportButton.setEnabled (hasFile);
    exportButton.setAlpha (hasFile ? 1.0f : 0.4f);

    const auto position = player.getPosition();
    waveform.setPosition (position);
    waveform.setRegion (player.getLoopRegion(), player.isLooping());

    // Positions in samples are turned into seconds by the file's sample rate.
    const auto text = hasFile ? formatTime ((double) position / audio->sampleRate) + " / "
                                    + formatTime ((double) audio->getLength() / audio->sampleRate)
                              : juce::String();

    // Set only on a change, so the label does not repaint on every tick.
    if (time.getText() != text)
        time.setText (text, juce::dontSendNotification);
}

void TransportStrip::paint (juce::Graphics& g)
{
    g.fillAll (Colors::panelDark);
    g.setColour (Colors::panelLight);
    g.fillRect (getLocalBounds().removeFromBottom (1));
}

void TransportStrip::resized()
{
    constexpr int margin = 12, rowY = 8, rowHeight = 26, gap = 6;
    // Lays out in base coordinates, from baseWidth and baseHeight, whatever the current size.
    auto row = juce::Rectangle<int> (margin, rowY, baseWidth - 2 * margin, rowHeight);

    // Open, recent, play and loop fill from the left; export, input and the time fill from the
    // right; the file name takes what is left between them.
    openButton.setBounds (row.removeFromLeft (58));
    row.removeFromLeft (gap);
    recentButton.setBounds (row.removeFromLeft (66));
    row.removeFromLeft (gap * 2);
    playButton.setBounds (row.removeFromLeft (64));
    row.removeFromLeft (gap);
    loopButton.setBounds (row.removeFromLeft (54));
    row.removeFromLeft (gap);

    exportButton.setBounds (row.removeFromRight (66));
    row.removeFromRight (gap);
    inputButton.setBounds (row.removeFromRight (82));
    row.removeFromRight (gap);
    time.setBounds (row.removeFromRight (112));
    fileName.setBounds (row);

    // The waveform sits 6 px below the row with an 8 px margin below it, and the message covers
    // its bottom 18 px.
    const auto wave = juce::Rectangle<int> (margin, rowY + rowHeight + 6, baseWidth - 2 * margin,
                                            baseHeight - rowY - rowHeight - 6 - 8);
    waveform.setBounds (wave);
    message.setBounds (wave.withTop (wave.getBottom() - 18));
}
} // namespace Kestrin
