#pragma once

#include <lilv/lilv.h>

#include <memory>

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
