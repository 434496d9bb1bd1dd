// Centres the window icon's mark on a transparent square canvas: icon themes expect square icons.
// Usage: squareicon INPUT.png OUTPUT.png SIZE
#include <QImage>
#include <QPainter>
#include <QString>
#include <cstdio>

int main(int argc, char* argv[])
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: squareicon INPUT.png OUTPUT.png SIZE\n");
        return 2;
    }
    bool sizeOk = false;
    const int side = QString::fromLocal8Bit(argv[3]).toInt(&sizeOk);
    QImage mark(QString::fromLocal8Bit(argv[1]));
    if (!sizeOk || side <= 0 || mark.isNull()) {
        std::fprintf(stderr, "squareicon: cannot read %s or bad size %s\n", argv[1], argv[3]);
        return 1;
    }
    // Reduced to fit, never enlarged, so that the artwork stays sharp.
    if (mark.width() > side || mark.height() > side) {
        mark = mark.scaled(side, side, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    }

    QImage canvas(side, side, QImage::Format_ARGB32);
    canvas.fill(Qt::transparent);
    {
        QPainter painter(&canvas);
        painter.drawImage((side - mark.width()) / 2, (side - mark.height()) / 2, mark);
    }
    if (!canvas.save(QString::fromLocal8Bit(argv[2]), "PNG")) {
        std::fprintf(stderr, "squareicon: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
