#pragma once

#include <QColor>
#include <QList>
#include <QPointer>
#include <QWidget>

// A ring drawn around the control that has the keyboard focus, in the window's own colours, so
// that the focus shows whatever the desktop's style draws. It shows only while the keyboard is in
// use: a button that was just clicked, or that holds the focus from the start, shows none until
// a key is pressed.
class FocusRing : public QWidget
{
    Q_OBJECT

public:
    explicit FocusRing(QWidget* window);

    // A control the ring may go around. Inset ones get the ring inside their edges, for controls
    // that reach the window's edge.
    void addStop(QWidget* control, bool inset = false);

    // The control the ring is drawn around now, or none.
    QWidget* ringedControl() const;

    static const QColor colour;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void ring(QWidget* control);
    void follow();

    QList<QWidget*> stops;
    QList<QWidget*> insetStops;
    QPointer<QWidget> target;
};
