#pragma once

#include <lilv/lilv.h>

#include <cstdlib>
#include <memory>
#include <string>

// Owning handles for what lilv hands out, so every early return frees them.
struct LilvWorldDeleter
{
    void operator() (LilvWorld* world) const { lilv_world_free (world); }
};

struct LilvNodeDeleter
{
    void operator() (LilvNode* node) const { lilv_node_free (node); }
};

struct LilvNodesDeleter
{
    void operator() (LilvNodes* nodes) const { lilv_nodes_free (nodes); }
};

using LilvWorldPtr = std::unique_ptr<LilvWorld, LilvWorldDeleter>;
using LilvNodePtr = std::unique_ptr<LilvNode, LilvNodeDeleter>;
using LilvNodesPtr = std::unique_ptr<LilvNodes, LilvNodesDeleter>;

// Every plug-in lilv finds in LV2_PATH, then where Debian's lilv looks when it is unset; null when
// lilv cannot start.
inline LilvWorldPtr loadLv2World()
{
    static constexpr const char* systemLv2Paths = "~/.lv2:/usr/local/lib/lv2:/usr/lib/lv2"
#ifdef KESTRIN_LIBRARY_ARCHITECTURE
                                                  ":/usr/lib/" KESTRIN_LIBRARY_ARCHITECTURE "/lv2"
#endif
        ;

    LilvWorldPtr world (lilv_world_new());

    if (world == nullptr)
        return nullptr;

    std::string path = systemLv2Paths;

    if (const char* fromEnvironment = std::getenv ("LV2_PATH"); fromEnvironment != nullptr && *fromEnvironment != '\0')
        path = std::string (fromEnvironment) + ":" + path;

    const LilvNodePtr pathNode (lilv_new_string (world.get(), path.c_str()));
    lilv_world_set_option (world.get(), LILV_OPTION_LV2_PATH, pathNode.get());
    lilv_world_load_all (world.get());
    return world;
}
