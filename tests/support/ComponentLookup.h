#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace KestrinTest
{
// The editor's knobs, buttons and meters carry their caption, text or title as their name. They
// sit on the editor's scaled panel, so the search goes down through every level.
template <typename ComponentType>
ComponentType* findChild (juce::Component& parent, const juce::String& name)
{
    for (auto* child : parent.getChildren())
    {
        if (auto* typed = dynamic_cast<ComponentType*> (child); typed != nullptr && child->getName() == name)
            return typed;

        if (auto* found = findChild<ComponentType> (*child, name))
            return found;
    }

    return nullptr;
}
} // namespace KestrinTest
