// The LV2 bundle's library run as a host runs it, without the framework in this process:
// what the host hears of the plug-in's values, and when. A host that never hears them shows
// its own idea of each value (0 before the first change, again after a session reloads).
#include "HostFeatures.h"
#include "plugin/ParameterTable.h"
#include "plugin/lv2/ParameterMessages.h"

#include <lv2/atom/forge.h>
#include <lv2/atom/util.h>
#include <lv2/core/lv2.h>
#include <lv2/patch/patch.h>
#include <lv2/state/state.h>

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <array>
#include <cmath>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace
{
using Kestrin::Parameters::table;
namespace ID = Kestrin::Parameters::ID;

// Parameter properties are this URI, a colon and the parameter ID (parameterUri), and reportsIn
// strips the same prefix and colon again to key each report by ID.
constexpr const char* pluginUri = "urn:tarnwick:kestrin";
constexpr uint32_t blockSize = 256;
// Capacity of both atom buffers: the forge writes at most this many bytes into the input, and run
// offers the plug-in this much output unless told otherwise.
constexpr uint32_t sequenceBytes = 16384;

// Ports in the order the bundle declares them.
enum Port : uint32_t { inLeft, inRight, outLeft, outRight, controlIn, controlOut, latency, freeWheeling, enabled };

// The library is opened once, on the first call, and never closed, so the descriptor stays valid
// for every instance in the process. If loading failed, each call throws with the bundle path, so
// each test fails with a message instead of dereferencing null.
const LV2_Descriptor& descriptor()
{
    static const LV2_Descriptor* loaded = []
    {
        void* library = dlopen (KESTRIN_LV2_BUNDLE "/libKestrin.so", RTLD_NOW | RTLD_LOCAL);

        if (library == nullptr)
            return (const LV2_Descriptor*) nullptr;

        // Index 0 is taken as this plug-in; its URI is not compared with pluginUri.
        auto* entry = reinterpret_cast<const LV2_Descriptor* (*) (uint32_t)> (dlsym (library, "lv2_descriptor"));
        return entry != nullptr ? entry (0) : nullptr;
    }();

    if (loaded == nullptr)
        throw std::runtime_error (std::string ("cannot load the bundle's library: ") + KESTRIN_LV2_BUNDLE);

    return *loaded;
}

// A value as the host received it: its atom type and number.
struct Reported
{
    std::string type;
    double value;
};

using Reports = std::map<std::string, Reported>; // by parameter ID

// Keeps what follows the first '#': an atom type URI ending in "#Float" gives "Float". With no
// '#', find gives npos, npos + 1 wraps to 0, and the whole text comes back.
std::string typeName (const char* uri)
{
    const std::string text (uri);
    return text.substr (text.find ('#') + 1);
}

// One plug-in instance with the buffers a host gives it.
class Lv2Instance
{
public:
    // Both members are references, so the HostFeatures given here must outlive the instance; the
    // URIDs forged here are the ones the plug-in maps through the same features.
    explicit Lv2Instance (HostFeatures& hostFeatures) : features (hostFeatures), urids (hostFeatures.urids())
    {
        // The plug-in gets the sample rate from the host settings and the whole feature array, so
        // a feature it needs and lacks shows up here as a null handle.
        handle = descriptor().instantiate (&descriptor(), features.settings().sampleRate, KESTRIN_LV2_BUNDLE,
                                           features.get());

        if (handle == nullptr)
            throw std::runtime_error ("the plug-in did not instantiate");

        // Four silent buffers of one block: indexes 0 and 1 are the inputs, 2 and 3 the outputs,
        // matching the connections below.
        for (auto& channel : audio)
            channel.assign (blockSize, 0.0f);

        descriptor().connect_port (handle, inLeft, audio[0].data());
        descriptor().connect_port (handle, inRight, audio[1].data());
        descriptor().connect_port (handle, outLeft, audio[2].data());
        descriptor().connect_port (handle, outRight, audio[3].data());
        descriptor().connect_port (handle, controlIn, input.data());
        descriptor().connect_port (handle, controlOut, output.data());
        // latencyValue starts at -1, so the positive reading expected in the first test shows the
        // plug-in wrote the port.
        descriptor().connect_port (handle, latency, &latencyValue);
        descriptor().connect_port (handle, freeWheeling, &freeWheelingValue);
        descriptor().connect_port (handle, enabled, &enabledValue);
        // The first input sequence is opened only after activation, so the first run gets an empty
        // but well-formed sequence even when nothing was sent.
        descriptor().activate (handle);
        startInput();
    }

    ~Lv2Instance()
    {
        descriptor().deactivate (handle);
        descriptor().cleanup (handle);
    }

    // Each send appends a patch:Set at frame 0 to the sequence being built; the plug-in sees
    // nothing until the next run.
    void sendFloat (const char* id, float value) { sendSet (id, [&] { lv2_atom_forge_float (&forge, value); }); }
    void sendInt (const char* id, int32_t value) { sendSet (id, [&] { lv2_atom_forge_int (&forge, value); }); }
    void sendBool (const char* id, bool value) { sendSet (id, [&] { lv2_atom_forge_bool (&forge, value); }); }

    // A patch:Get for everything, for one parameter, or for another subject.
    void sendGet (const char* id = nullptr, const char* subject = nullptr)
    {
        // With no keys the Get asks about everything; the subject and property keys are added only
        // when given.
        LV2_Atom_Forge_Frame frame;
        lv2_atom_forge_frame_time (&forge, 0);
        lv2_atom_forge_object (&forge, &frame, 0, urids.map (LV2_PATCH__Get));

        if (subject != nullptr)
        {
            lv2_atom_forge_key (&forge, urids.map (LV2_PATCH__subject));
            lv2_atom_forge_urid (&forge, urids.map (subject));
        }

        if (id != nullptr)
        {
            lv2_atom_forge_key (&forge, urids.map (LV2_PATCH__property));
            lv2_atom_forge_urid (&forge, urids.map (parameterUri (id).c_str()));
        }

        lv2_atom_forge_pop (&forge, &frame);
    }

    // Runs one block with what was sent since the last one, and returns what the plug-in told the host.
    Reports run (uint32_t outputCapacity = sequenceBytes)
    {
        // Closes the sequence that startInput opened, so the events forged since it are what the
        // plug-in reads in this block.
        lv2_atom_forge_pop (&forge, &sequenceFrame);
        auto* out = reinterpret_cast<LV2_Atom_Sequence*> (output.data());
        // As a host hands over an output port: the atom size is the room the plug-in may fill, and
        // the plug-in writes its own sequence over it. A smaller capacity here is how the last
        // test leaves too little room.
        out->atom = { outputCapacity, urids.map (LV2_ATOM__Chunk) };
        descriptor().run (handle, blockSize);
        // Reopens an empty sequence at the start of the input buffer, so anything sent after this
        // run goes into the next block and not this one again.
        startInput();
        return reportsIn (*out);
    }

    std::string saveState()
    {
        std::string saved;
        const auto store = [] (LV2_State_Handle handle, uint32_t, const void* value, size_t size, uint32_t, uint32_t)
        {
            static_cast<std::string*> (handle)->assign (static_cast<const char*> (value), size);
            return LV2_STATE_SUCCESS;
        };
        // The store callback keeps only the last value stored, whatever its key, so this expects
        // the plug-in to save a single value; the saved bytes come back as a string.
        EXPECT_EQ (stateInterface().save (handle, store, &saved, LV2_STATE_IS_POD, nullptr), LV2_STATE_SUCCESS);
        return saved;
    }

    void restoreState (const std::string& saved)
    {
        struct Source
        {
            const std::string* text;
            LV2_URID stringType;
            LV2_URID key;
        } source { &saved, urids.map (LV2_ATOM__String), urids.map ((std::string (pluginUri) + ":StateString").c_str()) };

        const auto retrieve = [] (LV2_State_Handle handle, uint32_t key, size_t* size, uint32_t* type, uint32_t* flags) -> const void*
        {
            const auto& from = *static_cast<const Source*> (handle);

            if (key != from.key)
                return nullptr;

            *size = from.text->size();
            *type = from.stringType;
            *flags = LV2_STATE_IS_POD;
            return from.text->data();
        };
        EXPECT_EQ (stateInterface().restore (handle, retrieve, &source, 0, nullptr), LV2_STATE_SUCCESS);
    }

    // The value the plug-in last wrote to the latency port, or -1 if it never wrote it.
    float reportedLatency() const { return latencyValue; }

private:
    static std::string parameterUri (const char* id) { return std::string (pluginUri) + ":" + id; }

    // Throws rather than returning null, so a bundle without the state extension fails the test at
    // the call.
    const LV2_State_Interface& stateInterface() const
    {
        const auto* state = static_cast<const LV2_State_Interface*> (descriptor().extension_data (LV2_STATE__interface));

        if (state == nullptr)
            throw std::runtime_error ("the plug-in has no state interface");

        return *state;
    }

    // Forges property and value keys and lets writeValue forge the value between them, so the
    // lambda chosen by sendFloat, sendInt or sendBool decides the value's atom type.
    template <typename WriteValue>
    void sendSet (const char* id, WriteValue&& writeValue)
    {
        LV2_Atom_Forge_Frame frame;
        lv2_atom_forge_frame_time (&forge, 0);
        lv2_atom_forge_object (&forge, &frame, 0, urids.map (LV2_PATCH__Set));
        lv2_atom_forge_key (&forge, urids.map (LV2_PATCH__property));
        lv2_atom_forge_urid (&forge, urids.map (parameterUri (id).c_str()));
        lv2_atom_forge_key (&forge, urids.map (LV2_PATCH__value));
        writeValue();
        lv2_atom_forge_pop (&forge, &frame);
    }

    void startInput()
    {
        // The forge is reset each time and writes over the input buffer from its start; the
        // previous block's events are not kept.
        lv2_atom_forge_init (&forge, urids.mapFeature());
        lv2_atom_forge_set_buffer (&forge, reinterpret_cast<uint8_t*> (input.data()), sequenceBytes);
        lv2_atom_forge_sequence_head (&forge, &sequenceFrame, 0);
    }

    // Only object events of type patch:Set count; if one parameter is reported twice, the map
    // keeps the last, so the size check in expectAllReported sees one entry per ID.
    Reports reportsIn (const LV2_Atom_Sequence& sequence)
    {
        Reports reports;
        const auto object = urids.map (LV2_ATOM__Object);

        LV2_ATOM_SEQUENCE_FOREACH (&sequence, event)
        {
            if (event->body.type != object)
                continue;

            const auto& set = *reinterpret_cast<const LV2_Atom_Object*> (&event->body);

            if (set.body.otype != urids.map (LV2_PATCH__Set))
                continue;

            const LV2_Atom* property = nullptr;
            const LV2_Atom* value = nullptr;
            lv2_atom_object_get (&set, urids.map (LV2_PATCH__property), &property, urids.map (LV2_PATCH__value), &value, 0);
            // A Set without property or value records a failure and is then skipped rather than
            // read.
            EXPECT_TRUE (property != nullptr && value != nullptr && property->type == urids.map (LV2_ATOM__URID));

            if (property == nullptr || value == nullptr)
                continue;

            const std::string uri = urids.unmap (reinterpret_cast<const LV2_Atom_URID*> (property)->body);
            const auto type = typeName (urids.unmap (value->type));
            const auto* body = LV2_ATOM_BODY_CONST (value);
            // Anything not Float is read as a 32-bit integer body, which is how atom Int and Bool
            // values are laid out.
            const double number = type == "Float" ? *static_cast<const float*> (body)
                                                  : (double) *static_cast<const int32_t*> (body);
            reports[uri.substr (std::string (pluginUri).size() + 1)] = { type, number };
        }

        return reports;
    }

    HostFeatures& features;
    UridMap& urids;
    LV2_Handle handle = nullptr;
    std::array<std::vector<float>, 4> audio;
    // Atom sequences are read as structures of 64-bit fields, so both buffers are aligned to 8
    // bytes.
    alignas (8) std::array<uint8_t, sequenceBytes> input {};
    alignas (8) std::array<uint8_t, sequenceBytes> output {};
    LV2_Atom_Forge forge {};
    LV2_Atom_Forge_Frame sequenceFrame {};
    // Not free-wheeling, and enabled, so the host's bypass is off throughout.
    float latencyValue = -1.0f, freeWheelingValue = 0.0f, enabledValue = 1.0f;
};

// The atom type each kind is expected in: choices as Int, switches as Bool, everything else as
// Float.
std::string expectedType (const Kestrin::Parameters::Spec& spec)
{
    using Kind = Kestrin::Parameters::Kind;
    return spec.kind == Kind::choice ? "Int" : spec.kind == Kind::toggle ? "Bool" : "Float";
}

// Every parameter reported once, in its declared type, at the given values.
void expectAllReported (const Reports& reports, const std::map<std::string, double>& changed = {})
{
    // Together with the count check per ID below, this proves each table parameter was reported
    // exactly once and nothing else was.
    ASSERT_EQ (reports.size(), table.size());

    for (const auto& spec : table)
    {
        SCOPED_TRACE (spec.id);
        ASSERT_EQ (reports.count (spec.id), 1u);
        const auto found = changed.find (spec.id);
        EXPECT_EQ (reports.at (spec.id).type, expectedType (spec));
        // A value listed in changed is expected as given, any other at its table default; both
        // sides are compared as floats.
        EXPECT_FLOAT_EQ ((float) reports.at (spec.id).value, (float) (found != changed.end() ? found->second : spec.defaultValue));
    }
}

class Lv2HostValues : public testing::Test
{
protected:
    // 48 kHz, with the block size and sequence capacity above, shared by every instance a test
    // makes.
    HostFeatures features { HostSettings { 48000.0, blockSize, sequenceBytes } };
};

TEST_F (Lv2HostValues, TheHostHearsEveryValueWhenThePluginStartsAndOnlyThen)
{
    Lv2Instance plugin (features);
    // The first block reports every parameter at its default, unasked.
    expectAllReported (plugin.run());
    EXPECT_GT (plugin.reportedLatency(), 0.0f);

    for (int block = 0; block < 4; ++block)
        EXPECT_TRUE (plugin.run().empty()) << "block " << block;
}

TEST_F (Lv2HostValues, AQuestionIsAnsweredWithTheValuesTheHostSetInTheirTypes)
{
    Lv2Instance plugin (features);
    // Lets the start-up report go, so the later runs show only what the sends and questions cause.
    plugin.run();

    plugin.sendFloat (ID::drive, 61.5f);
    plugin.sendInt (ID::saturationType, 2);
    plugin.sendBool (ID::bypass, true);
    plugin.sendFloat (ID::highCut, 1.0f); // below the range: the plug-in keeps its minimum
    // A float for a switch, as hosts that read the older description send it: the nearest state.
    plugin.sendFloat (ID::subProtection, 0.2f);
    EXPECT_TRUE (plugin.run().empty()) << "values the host set are not echoed";

    plugin.sendGet();
    // highCut comes back as 1000 and subProtection as 0, the values the plug-in settled on for the
    // out-of-range and float-for-switch sends above.
    expectAllReported (plugin.run(), { { ID::drive, 61.5 }, { ID::saturationType, 2.0 }, { ID::bypass, 1.0 },
                                       { ID::highCut, 1000.0 }, { ID::subProtection, 0.0 } });

    // A question about one parameter is answered with all of them; one about another subject is not ours.
    plugin.sendGet (ID::warmth);
    EXPECT_EQ (plugin.run().size(), table.size());
    // A Get naming a subject that is not this plug-in gets no answer at all.
    plugin.sendGet (nullptr, "urn:example:another-plugin");
    EXPECT_TRUE (plugin.run().empty());
}

TEST_F (Lv2HostValues, RestoringAStateReportsTheRestoredValues)
{
    // Two values at their defaults: a restore does not change them, and the host must hear them too.
    const std::map<std::string, double> saved { { ID::drive, 72.0 },  { ID::warmth, 25.0 },  { ID::saturationType, 3.0 },
                                                { ID::mix, 55.0 },    { ID::outputGain, -6.0 }, { ID::highCut, 9000.0 },
                                                { ID::lowCut, 20.0 }, { ID::subProtection, 0.0 }, { ID::bypass, 1.0 },
                                                { ID::quality, 2.0 } };
    std::string state;
    {
        // The first instance is destroyed before the second is made; both use the same features,
        // so their URIDs, and the saved state's key, agree.
        Lv2Instance first (features);
        first.run();

        // Every value is sent as a float, choices and switches included, relying on the plug-in
        // taking floats for them as it does above.
        for (const auto& spec : table)
            first.sendFloat (spec.id, (float) saved.at (spec.id));

        // The sets take effect in this run, so the state saved next holds them.
        first.run();
        state = first.saveState();
    }

    Lv2Instance second (features);
    // The second instance's start-up report of defaults is consumed before the restore, so the
    // next run shows only what the restore reports.
    second.run();
    second.restoreState (state);
    expectAllReported (second.run(), saved);
    // Restored values are reported once, not on every block after.
    EXPECT_TRUE (second.run().empty());
}

TEST_F (Lv2HostValues, AReportThatDoesNotFitWaitsForRoomWithoutCorruptingTheSequence)
{
    Lv2Instance plugin (features);
    // Room for the sequence's header and a few events only.
    EXPECT_TRUE (plugin.run (Kestrin::Lv2::ParameterMessages::bytesForAllValues / 2).empty());
    // With full room in the next block, the whole report arrives, proving the half-size run
    // dropped nothing and left no partial events behind.
    expectAllReported (plugin.run());
}
} // namespace
