// Finding items of a running window by their object names.
#pragma once

#include <QQuickItem>
#include <QString>

// The first item below `item` (itself included, depth first) with this object name. What a Loader makes
// is its child item, so loaded sections are found this way too.
inline QQuickItem* find_named(QQuickItem* item, const QString& name) {
    if (item->objectName() == name)
        return item;
    for (QQuickItem* child : item->childItems())
        if (QQuickItem* found = find_named(child, name))
            return found;
    return nullptr;
}
