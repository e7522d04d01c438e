#ifndef STPRESETDIFFERENCE_H
#define STPRESETDIFFERENCE_H

#include <QString>

// One way in which two presets differ, in the words the editor shows: model display
// names, parameter labels and value texts. "before" is the first preset's side,
// "after" the second's; a side that lacks the item is "".
struct stPresetDifference
{
    enum Kind {
        NameChanged,       ///< before/after: the two names
        LevelChanged,      ///< the preset level
        MarkerChanged,     ///< the factory-modified marker
        EffectAdded,       ///< component: the model; after: "slot N"
        EffectRemoved,     ///< component: the model; before: "slot N"
        EffectMoved,       ///< component: the model; before/after: "slot N"
        ModelChanged,      ///< component: the family; before/after: the two models
        ParameterChanged,  ///< component: the model; item: the parameter label
        CabinetChanged,    ///< before/after: the two cabinets
        LinkChanged,       ///< component: the controller; before/after: its targets, "none" when unlinked
        ControllerChanged, ///< component: the controller; item: "MIN", "MAX", "SPEED", "WAVEFORM"
        OtherChanged,      ///< item: a member the editor does not know, as JSON text
        Unreadable         ///< item: what could not be read; before/after: the side it is on
    };

    Kind kind = OtherChanged;
    int effectType = -1;   ///< family of the component concerned, -1 for the preset as a whole
    QString component;     ///< model display name, family or controller
    QString item;          ///< parameter label, controller property or member name
    QString before;
    QString after;

    /// One line for a list or a console: "Warm Bucket TIME: 0.4 sec -> 1.5 sec".
    QString text() const;
};

#endif // STPRESETDIFFERENCE_H
