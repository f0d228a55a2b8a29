#pragma once

namespace Kestrin
{
// Lets every KestrinAudioProcessor make its panel. Each program that shows one (the plug-in
// formats, the app, the snapshot tool, the panel's tests) calls this once before it asks.
void installPanel() noexcept;
} // namespace Kestrin
