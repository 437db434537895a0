#pragma once

#include <QString>
#include <QStringList>

#include "link/packet.h"
#include "support/wire.h"

namespace quandor::testing {

// Packets as "FF FF 01 02 01 FB" lines, so that a failed comparison shows
// which packet differs.
inline QStringList Hex(const Packets& packets) {
    QStringList out;
    for (const Bytes& p : packets) out << QString::fromStdString(HexBytes(p));
    return out;
}

inline QString Hex(const Bytes& packet) {
    return QString::fromStdString(HexBytes(packet));
}

}  // namespace quandor::testing
