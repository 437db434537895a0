// Draws the program's pictures: bitmap 136 (the launcher's background),
// bitmap 137 (the picture on the pages), icon 138 and the same icon at the
// sizes Windows shows a program's icon in (quandor.ico). Each picture comes
// twice: at its own size and drawn anew at twice the size ("@2x"), which the
// windows take on screens of more than 1x, so that nothing is scaled up. No
// text is drawn into them: the launcher draws the program's name itself, as
// text, sharp at any scale. Run on demand:
//   cmake --build BUILD --target pictures   (writes into res/)
// The outputs are committed, so a normal build never runs this.

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QTextStream>
#include <cmath>

namespace {

const QColor kBodyTop(58, 62, 72);
const QColor kBodyBottom(24, 26, 32);
const QColor kAccent(255, 152, 32);  // the horn and the brand colour
const QColor kAccentDark(196, 96, 8);

// A servo seen from above, at unit scale: the body is 40 x 20, the output
// shaft sits on the right at (30, 10). Everything else is drawn around it.
struct ServoStyle {
    double hornAngle = -28;  // degrees, 0 points right
    bool cable = true;
    bool shadow = true;
    bool detail = true;  // screws and label; off for the small icon
};

QPainterPath RoundedRect(const QRectF& r, double radius) {
    QPainterPath path;
    path.addRoundedRect(r, radius, radius);
    return path;
}

void DrawHorn(QPainter& p, const QPointF& hub, double angle, bool detail) {
    p.save();
    p.translate(hub);
    p.rotate(angle);

    // A single arm horn: a round hub tapering to a rounded tip.
    QPainterPath arm;
    arm.moveTo(0, -5.2);
    arm.lineTo(17.5, -2.3);
    arm.arcTo(QRectF(15.2, -2.3, 4.6, 4.6), 90, -180);
    arm.lineTo(0, 5.2);
    arm.arcTo(QRectF(-5.2, -5.2, 10.4, 10.4), 270, -180);
    arm.closeSubpath();

    QLinearGradient g(0, -5, 0, 5);
    g.setColorAt(0, kAccent.lighter(125));
    g.setColorAt(0.5, kAccent);
    g.setColorAt(1, kAccentDark);
    p.setPen(QPen(kAccentDark.darker(150), 0.35));
    p.setBrush(g);
    p.drawPath(arm);

    if (detail) {
        p.setPen(Qt::NoPen);
        p.setBrush(kAccentDark.darker(170));
        for (double x : {7.0, 10.5, 14.0, 17.5}) p.drawEllipse(QPointF(x, 0), 0.75, 0.75);
    }
    // The screw in the spline.
    QRadialGradient screw(QPointF(-0.6, -0.6), 2.6);
    screw.setColorAt(0, QColor(235, 235, 240));
    screw.setColorAt(1, QColor(120, 124, 132));
    p.setBrush(screw);
    p.setPen(QPen(QColor(60, 60, 66), 0.3));
    p.drawEllipse(QPointF(0, 0), 2.3, 2.3);
    if (detail) {
        p.setPen(QPen(QColor(70, 70, 76), 0.45));
        p.drawLine(QPointF(-1.4, 0), QPointF(1.4, 0));
        p.drawLine(QPointF(0, -1.4), QPointF(0, 1.4));
    }
    p.restore();
}

// Draws the servo so that its 40 x 20 body fills body.
void DrawServo(QPainter& p, const QRectF& body, const ServoStyle& style) {
    p.save();
    p.translate(body.topLeft());
    p.scale(body.width() / 40.0, body.height() / 20.0);
    p.setRenderHint(QPainter::Antialiasing);

    if (style.shadow) {
        // A soft drop shadow: rings of falling opacity stand in for a blur.
        p.setPen(Qt::NoPen);
        for (int i = 6; i >= 0; --i) {
            const double grow = i * 0.45;
            p.setBrush(QColor(0, 0, 0, 16));
            p.drawPath(RoundedRect(QRectF(-5.5 - grow, 2.6 - grow, 51 + 2 * grow, 17 + 2 * grow),
                                   1.5 + grow));
        }
    }

    if (style.cable) {
        // Three wires leave the left end: signal, power and ground.
        const QColor wires[3] = {QColor(255, 190, 40), QColor(220, 40, 36), QColor(110, 70, 40)};
        for (int i = 0; i < 3; ++i) {
            QPainterPath wire;
            const double y = 8.9 + i * 1.1;
            wire.moveTo(0.5, y);
            wire.cubicTo(-7, y, -9, y + 7 + i * 0.6, -30, y + 11 + i * 0.9);
            p.setPen(QPen(wires[i], 1.05, Qt::SolidLine, Qt::RoundCap));
            p.setBrush(Qt::NoBrush);
            p.drawPath(wire);
        }
    }

    // Mounting ears with their slots.
    QLinearGradient earGrad(0, 2, 0, 18);
    earGrad.setColorAt(0, kBodyTop.lighter(115));
    earGrad.setColorAt(1, kBodyBottom);
    p.setPen(QPen(QColor(10, 10, 14), 0.3));
    p.setBrush(earGrad);
    for (double x : {-5.5, 39.0}) {
        QPainterPath ear = RoundedRect(QRectF(x, 2.5, 6.5, 15), 1.2);
        ear -= RoundedRect(QRectF(x + (x < 0 ? 1.4 : 2.6), 5.0, 2.4, 2.4), 1.2);
        ear -= RoundedRect(QRectF(x + (x < 0 ? 1.4 : 2.6), 12.6, 2.4, 2.4), 1.2);
        p.drawPath(ear);
    }

    // The case, with a light edge along the top for depth.
    QLinearGradient bodyGrad(0, 0, 0, 20);
    bodyGrad.setColorAt(0, kBodyTop.lighter(130));
    bodyGrad.setColorAt(0.45, kBodyTop);
    bodyGrad.setColorAt(1, kBodyBottom);
    p.setBrush(bodyGrad);
    p.setPen(QPen(QColor(8, 8, 12), 0.35));
    p.drawPath(RoundedRect(QRectF(0, 0, 40, 20), 1.6));
    p.setPen(QPen(QColor(255, 255, 255, 60), 0.3));
    p.drawLine(QPointF(1.5, 0.6), QPointF(38.5, 0.6));

    if (style.detail) {
        // Case screws in the corners.
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(150, 154, 162));
        for (const QPointF c :
             {QPointF(2.2, 2.2), QPointF(37.8, 2.2), QPointF(2.2, 17.8), QPointF(37.8, 17.8)})
            p.drawEllipse(c, 0.7, 0.7);
        // A label plate.
        p.setBrush(QColor(255, 255, 255, 28));
        p.drawPath(RoundedRect(QRectF(4.5, 5.5, 15, 9), 0.8));
        p.setBrush(kAccent);
        p.drawRect(QRectF(5.8, 7.0, 6.5, 1.1));
        p.setBrush(QColor(210, 214, 222, 170));
        p.drawRect(QRectF(5.8, 9.3, 11.5, 0.7));
        p.drawRect(QRectF(5.8, 11.1, 9.0, 0.7));
    }

    // The raised gear tower around the output shaft.
    QRadialGradient tower(QPointF(28.8, 8.6), 8.5);
    tower.setColorAt(0, kBodyTop.lighter(150));
    tower.setColorAt(1, kBodyBottom);
    p.setBrush(tower);
    p.setPen(QPen(QColor(8, 8, 12), 0.3));
    p.drawEllipse(QPointF(30, 10), 7.4, 7.4);

    DrawHorn(p, QPointF(30, 10), style.hornAngle, style.detail);
    p.restore();
}

// A pulse train as the adapter sends it, for decoration.
QPainterPath PulseTrain(double x0, double x1, double base, double high, double period,
                        double width) {
    QPainterPath path;
    path.moveTo(x0, base);
    for (double x = x0 + period * 0.3; x < x1; x += period) {
        path.lineTo(x, base);
        path.lineTo(x, high);
        path.lineTo(std::min(x + width, x1), high);
        path.lineTo(std::min(x + width, x1), base);
    }
    path.lineTo(x1, base);
    return path;
}

// An image of size x scale pixels, with the painter drawing in the
// picture's own units.
QImage Canvas(QSize size, int scale, QImage::Format format = QImage::Format_RGB32) {
    return QImage(size * scale, format);
}

QImage Launcher(int pixelScale) {
    QImage img = Canvas(QSize(600, 405), pixelScale);
    QPainter p(&img);
    p.scale(pixelScale, pixelScale);
    p.setRenderHint(QPainter::Antialiasing);

    QLinearGradient sky(0, 0, 600, 405);
    sky.setColorAt(0, QColor(22, 52, 92));
    sky.setColorAt(0.55, QColor(12, 30, 58));
    sky.setColorAt(1, QColor(6, 14, 30));
    const QRectF whole(0, 0, 600, 405);
    p.fillRect(whole, sky);

    // A soft glow behind the servo.
    QRadialGradient glow(QPointF(175, 170), 210);
    glow.setColorAt(0, QColor(70, 140, 220, 110));
    glow.setColorAt(1, QColor(70, 140, 220, 0));
    p.fillRect(whole, glow);

    // A faint grid, like a scope screen.
    p.setPen(QPen(QColor(120, 170, 230, 22), 1));
    for (int x = 0; x <= 600; x += 30) p.drawLine(x, 0, x, 330);
    for (int y = 0; y <= 330; y += 30) p.drawLine(0, y, 600, y);

    // The test signal running across.
    p.setPen(QPen(QColor(90, 220, 170, 150), 2.0, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
    p.setBrush(Qt::NoBrush);
    p.drawPath(PulseTrain(0, 600, 306, 280, 120, 26));

    ServoStyle style;
    style.hornAngle = -32;
    const QRectF body(44, 140, 190, 95);
    const double scale = body.width() / 40;
    const QPointF shaft(body.x() + 30 * scale, body.y() + 10 * scale);

    // The horn's sweep, as a dashed arc around the shaft.
    p.setPen(QPen(QColor(255, 170, 60, 150), 2, Qt::DashLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    const double r = 118;
    p.drawArc(QRectF(shaft.x() - r, shaft.y() - r, 2 * r, 2 * r), -5 * 16, 110 * 16);
    DrawServo(p, body, style);

    // The calm band behind the buttons.
    QLinearGradient band(0, 330, 0, 405);
    band.setColorAt(0, QColor(8, 18, 36));
    band.setColorAt(1, QColor(4, 10, 22));
    p.fillRect(QRectF(0, 330, 600, 75), band);
    p.setPen(QPen(QColor(255, 152, 32, 200), 2));
    p.drawLine(QPointF(0, 331), QPointF(600, 331));
    return img;
}

QImage PagePicture(int scale) {
    QImage img = Canvas(QSize(257, 216), scale);
    QPainter p(&img);
    p.scale(scale, scale);
    p.setRenderHint(QPainter::Antialiasing);

    QLinearGradient bg(0, 0, 0, 216);
    bg.setColorAt(0, QColor(232, 238, 246));
    bg.setColorAt(1, QColor(196, 208, 224));
    p.fillRect(QRectF(0, 0, 257, 216), bg);

    p.setPen(QPen(QColor(80, 110, 150, 30), 1));
    for (int x = 0; x <= 257; x += 16) p.drawLine(x, 0, x, 216);
    for (int y = 0; y <= 216; y += 16) p.drawLine(0, y, 257, y);

    // The horn's travel between its end points.
    const QRectF body(30, 66, 160, 80);
    const QPointF shaft(body.x() + 30 * 4, body.y() + 10 * 4);
    p.setPen(QPen(QColor(220, 120, 20, 170), 2, Qt::DashLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    const double r = 84;
    p.drawArc(QRectF(shaft.x() - r, shaft.y() - r, 2 * r, 2 * r), -60 * 16, 150 * 16);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(220, 120, 20));
    for (double deg : {-60.0, 90.0}) {
        const double rad = deg * M_PI / 180;
        p.drawEllipse(QPointF(shaft.x() + r * std::cos(rad), shaft.y() - r * std::sin(rad)), 3.5,
                      3.5);
    }

    ServoStyle style;
    style.hornAngle = -40;
    DrawServo(p, body, style);

    // A pulse train along the bottom, in the page's own colours.
    p.setPen(QPen(QColor(30, 120, 100), 1.6, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
    p.setBrush(Qt::NoBrush);
    p.drawPath(PulseTrain(10, 247, 200, 184, 60, 14));
    return img;
}

// The icon is drawn on a 32 x 32 grid and scaled to the size asked for.
QImage Icon(int size = 32) {
    QImage img(size, size, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(size / 32.0, size / 32.0);
    // A light badge with a dark rim keeps the dark servo readable on any
    // taskbar, light or dark.
    QLinearGradient badge(0, 0, 0, 32);
    badge.setColorAt(0, QColor(236, 242, 250));
    badge.setColorAt(1, QColor(170, 192, 222));
    p.setPen(QPen(QColor(22, 52, 92), 1));
    p.setBrush(badge);
    p.drawRoundedRect(QRectF(0.5, 0.5, 31, 31), 6, 6);
    ServoStyle style;
    style.hornAngle = -45;
    style.cable = false;
    style.shadow = false;
    style.detail = false;
    // The ears reach past the body on both sides.
    DrawServo(p, QRectF(4.2, 14.5, 21, 10.5), style);
    return img;
}

// A Windows icon file: a directory of images, each stored as a PNG (which
// Windows reads since Vista). Sizes of 256 are written as 0 in the directory.
bool WriteIco(const QString& path, const QList<int>& sizes) {
    QList<QByteArray> pngs;
    for (int size : sizes) {
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        if (!Icon(size).convertToFormat(QImage::Format_ARGB32).save(&buffer, "PNG")) return false;
        pngs.append(png);
    }
    QByteArray out;
    auto put16 = [&out](quint16 v) {
        out.append(char(v & 0xFF));
        out.append(char(v >> 8));
    };
    auto put32 = [&](quint32 v) {
        put16(quint16(v & 0xFFFF));
        put16(quint16(v >> 16));
    };
    put16(0);  // reserved
    put16(1);  // an icon, not a cursor
    put16(quint16(sizes.size()));
    quint32 offset = 6 + 16 * quint32(sizes.size());
    for (qsizetype i = 0; i < sizes.size(); ++i) {
        const char side = char(sizes[i] >= 256 ? 0 : sizes[i]);
        out.append(side);
        out.append(side);
        out.append(char(0));  // no palette
        out.append(char(0));  // reserved
        put16(1);             // colour planes
        put16(32);            // bits per pixel
        put32(quint32(pngs[i].size()));
        put32(offset);
        offset += quint32(pngs[i].size());
    }
    for (const QByteArray& png : pngs) out.append(png);
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(out) == out.size() && file.flush();
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QString dir = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(".");
    QTextStream err(stderr);
    if (!QDir(dir).exists()) {
        err << "no such folder: " << dir << "\n";
        return 1;
    }
    const struct {
        const char* name;
        QImage image;
    } outputs[] = {
        {"bitmap136.png", Launcher(1)},    {"bitmap136@2x.png", Launcher(2)},
        {"bitmap137.png", PagePicture(1)}, {"bitmap137@2x.png", PagePicture(2)},
        {"icon138.png", Icon(32)},         {"icon138@2x.png", Icon(64)},
    };
    for (const auto& out : outputs) {
        const QString path = QDir(dir).filePath(QString::fromLatin1(out.name));
        if (!out.image.save(path)) {
            err << "could not write " << path << "\n";
            return 1;
        }
    }
    const QString ico = QDir(dir).filePath(QStringLiteral("quandor.ico"));
    if (!WriteIco(ico, {16, 20, 24, 32, 40, 48, 64, 256})) {
        err << "could not write " << ico << "\n";
        return 1;
    }
    return 0;
}
