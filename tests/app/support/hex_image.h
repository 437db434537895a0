#pragma once

#include <QString>
#include <algorithm>
#include <string>

namespace quandor::testing {

// Intel HEX of n bytes counting up from 0x8000, 20 bytes a record: a
// firmware file of (n + 63) / 64 blocks whose bytes say where they belong.
inline std::string HexImage(int n) {
    std::string out;
    for (int a = 0; a < n; a += 20) {
        const int count = std::min(20, n - a);
        const int address = 0x8000 + a;
        int sum = count + (address >> 8) + (address & 0xFF);
        QString line = QString::asprintf(":%02X%04X00", count, address);
        for (int i = 0; i < count; ++i) {
            line += QString::asprintf("%02X", (a + i) & 0xFF);
            sum += (a + i) & 0xFF;
        }
        out += (line + QString::asprintf("%02X\n", (256 - sum % 256) % 256)).toStdString();
    }
    return out + ":00000001FF\n";
}

}  // namespace quandor::testing
