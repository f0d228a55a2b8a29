#pragma once

#include <lv2/urid/urid.h>

#include <deque>
#include <mutex>
#include <string>
#include <unordered_map>

// The host's urid:map and urid:unmap. Plug-ins may map from any non-realtime thread, so the
// table is locked; the strings live in a deque so that unmap's pointers stay valid.
class UridMap
{
public:
    UridMap()
    {
        mapFeatureData.handle = this;
        mapFeatureData.map = [] (LV2_URID_Map_Handle handle, const char* uri)
        { return static_cast<UridMap*> (handle)->map (uri); };

        unmapFeatureData.handle = this;
        unmapFeatureData.unmap = [] (LV2_URID_Unmap_Handle handle, LV2_URID urid)
        { return static_cast<UridMap*> (handle)->unmap (urid); };
    }

    UridMap (const UridMap&) = delete;
    UridMap& operator= (const UridMap&) = delete;

    LV2_URID map (const char* uri)
    {
        if (uri == nullptr)
            return 0;

        const std::lock_guard<std::mutex> lock (mutex);
        const auto found = ids.find (uri);

        if (found != ids.end())
            return found->second;

        uris.emplace_back (uri);
        const auto id = static_cast<LV2_URID> (uris.size()); // 0 is reserved for "no URID"
        ids.emplace (uris.back(), id);
        return id;
    }

    const char* unmap (LV2_URID id)
    {
        const std::lock_guard<std::mutex> lock (mutex);
        return id == 0 || id > uris.size() ? nullptr : uris[id - 1].c_str();
    }

    LV2_URID_Map* mapFeature() { return &mapFeatureData; }
    LV2_URID_Unmap* unmapFeature() { return &unmapFeatureData; }

private:
    std::mutex mutex;
    std::deque<std::string> uris;
    std::unordered_map<std::string, LV2_URID> ids;
    LV2_URID_Map mapFeatureData {};
    LV2_URID_Unmap unmapFeatureData {};
};
