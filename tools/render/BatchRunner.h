#pragma once

#include "files/FileRenderer.h"

namespace Kestrin
{
struct RenderJob
{
    juce::File input, output;
};

struct BatchOptions
{
    int jobs = 1;
    bool showProgress = false;
    bool showSummary = true;
};

// Renders each job with a processor of its own, several at once, with a progress bar
// on standard error and one summary line per file on standard output. Returns the
// number of jobs that failed; their errors go to standard error.
int runBatch (const std::vector<RenderJob>& jobs, const RenderSettings& settings, const OutputRules& rules,
              const BatchOptions& options, RenderProgress& progress, RenderObserver* observerForSingleJob = nullptr);

// The output name for an input in batch mode: same name, in the folder; formats the
// renderer cannot write (Ogg Vorbis) become WAV.
juce::File batchOutputFor (const juce::File& input, const juce::File& folder);
} // namespace Kestrin
