#pragma once

namespace Kestrin::Testing
{
// JUCE sets window-manager properties that a bare X server (Xvfb without a window manager) has
// no atoms for. The standalone app ignores the resulting X errors with a handler that JUCE
// installs only in apps; a test that opens windows installs the same with this.
void ignoreXErrors();
} // namespace Kestrin::Testing
