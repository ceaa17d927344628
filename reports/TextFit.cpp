#include "reports/TextFit.h"

#include <QStringList>
#include <algorithm>
#include <cmath>

namespace vesk {

namespace {
// What a cell's margins take of its width, in digits.
constexpr double CellMargins = 1.0;
} // namespace

double TextUnits(QStringView text) {
    double w = 0;
    for (const QChar c : text) {
        if (c.isUpper())
            w += 1.3;
        else if (c.isDigit())
            w += 1.0;
        else if (c.isSpace() || c.isPunct())
            w += 0.55;
        else
            w += 1.1;
    }
    return w;
}

int WrappedLines(const QString& text, double scale, double width) {
    const double room = std::max(1.0, width - CellMargins);
    const double blank = TextUnits(u" ") * scale;
    int lines = 0;
    for (const QString& paragraph : text.split(QLatin1Char('\n'))) {
        ++lines;
        double used = 0;
        for (const QString& word : paragraph.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
            const double w = TextUnits(word) * scale;
            if (used > 0 && used + blank + w <= room) {
                used += blank + w;
                continue;
            }
            if (used > 0)
                ++lines;
            // A word wider than the cell goes on over further lines.
            const int extra = int(std::ceil(w / room)) - 1;
            lines += std::max(0, extra);
            used = w - extra * room;
        }
    }
    return std::max(1, lines);
}

double RowHeight(int lines, double points) {
    // No row is higher than a spreadsheet program allows.
    constexpr double Highest = 409;
    const double height = std::ceil(lines * points * 1.25 + 3);
    return std::isfinite(height) ? std::min(height, Highest) : Highest;
}

} // namespace vesk
