// veltrano-icon DIR: draws the program's icon (a loop arrow around a note on
// a dusk-blue tile) as veltrano.svg and as PNGs of 16, 32, 48 and 256
// pixels. One set of shapes feeds both, so the two always agree.

#include <QColor>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QTextStream>

#include <cmath>
#include <numbers>

namespace {

// Shapes are laid out on a canvas of 256 by 256 units, with y growing downward.
constexpr double kCx = 128, kCy = 136, kRadius = 80, kRing = 20;
constexpr double kEndDegrees = 150; // the ring runs clockwise from 12 o'clock to here
const QColor kTile("#2f4fb0"), kTileLight("#3b63cc"), kRingColor("#ffc14d"), kNote("#ffffff");

// The angle counts counterclockwise from 3 o'clock, hence the minus on the sine. At 150 degrees
// the point is about (58.7, 96), on the upper left.
QPointF EndPoint() {
  const double a = kEndDegrees * std::numbers::pi / 180;
  return {kCx + kRadius * std::cos(a), kCy - kRadius * std::sin(a)};
}

// The arrowhead points along the ring at its end, toward 12 o'clock.
QPolygonF ArrowHead() {
  const QPointF end = EndPoint();
  // The unit vector from the centre to the ring's end. Turned a quarter, it gives the clockwise
  // direction of travel, here (0.5, -0.87), up and to the right; the tip lies 34 units that way.
  const QPointF radial((end.x() - kCx) / kRadius, (end.y() - kCy) / kRadius);
  const QPointF ahead(-radial.y(), radial.x());
  return QPolygonF({end + ahead * 34, end + radial * 24 - ahead * 4, end - radial * 24 - ahead * 4});
}

// The tile, note and flag coordinates are written out again in Svg, so change them in both places.
void Draw(QPainter& painter) {
  painter.setRenderHint(QPainter::Antialiasing);
  QPainterPath tile;
  tile.addRoundedRect(QRectF(8, 8, 240, 240), 48, 48);
  painter.fillPath(tile, kTile);
  QPainterPath light;
  light.addRect(QRectF(8, 8, 240, 120));
  // Intersecting with the tile keeps the rounded upper corners.
  painter.fillPath(tile.intersected(light), kTileLight);

  QPainterPath ring;
  const QRectF circle(kCx - kRadius, kCy - kRadius, 2 * kRadius, 2 * kRadius);
  ring.arcMoveTo(circle, 90);
  // Qt counts angles counterclockwise, so the negative sweep runs clockwise: 360 - 60 = 300
  // degrees from the top.
  ring.arcTo(circle, 90, -(360 - (kEndDegrees - 90)));
  painter.strokePath(ring, QPen(kRingColor, kRing, Qt::SolidLine, Qt::RoundCap));
  // Without this the filled shapes below would get an outline as well.
  painter.setPen(Qt::NoPen);
  painter.setBrush(kRingColor);
  painter.drawPolygon(ArrowHead());

  painter.setBrush(kNote);
  painter.drawRoundedRect(QRectF(125, 82, 14, 84), 7, 7);
  QPainterPath flag;
  flag.moveTo(132, 82);
  flag.cubicTo(158, 86, 174, 102, 172, 130);
  flag.cubicTo(162, 116, 150, 110, 139, 110);
  flag.closeSubpath();
  painter.drawPath(flag);
  painter.save();
  // Moving first and turning second tilts the ellipse about its own centre.
  painter.translate(114, 166);
  painter.rotate(-22);
  painter.drawEllipse(QPointF(0, 0), 26, 19);
  painter.restore();
}

QString Svg() {
  const QPointF end = EndPoint();
  const QPolygonF head = ArrowHead();
  QString svg;
  QTextStream out(&svg);
  // The two 1 flags of the arc choose the long way round and the clockwise direction, matching the
  // 300 degree sweep in Draw. The clip path does for the light half what the intersection does
  // there.
  out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<!-- Veltrano's icon: a loop arrow around a note on a dusk-blue tile (drawn by tools/icon_render.cpp). -->\n"
         "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"256\" height=\"256\" viewBox=\"0 0 256 256\">\n"
         "  <defs><clipPath id=\"tile\"><rect x=\"8\" y=\"8\" width=\"240\" height=\"240\" rx=\"48\"/></clipPath></defs>\n"
      << "  <rect x=\"8\" y=\"8\" width=\"240\" height=\"240\" rx=\"48\" fill=\"" << kTile.name() << "\"/>\n"
      << "  <rect x=\"8\" y=\"8\" width=\"240\" height=\"120\" clip-path=\"url(#tile)\" fill=\"" << kTileLight.name()
      << "\"/>\n"
      << "  <path d=\"M " << kCx << ' ' << kCy - kRadius << " A " << kRadius << ' ' << kRadius << " 0 1 1 " << end.x()
      << ' ' << end.y() << "\" fill=\"none\" stroke=\"" << kRingColor.name() << "\" stroke-width=\"" << kRing
      << "\" stroke-linecap=\"round\"/>\n"
      << "  <polygon points=\"";
  for (const QPointF& p : head) {
    out << p.x() << ',' << p.y() << ' ';
  }
  out << "\" fill=\"" << kRingColor.name() << "\"/>\n"
      << "  <rect x=\"125\" y=\"82\" width=\"14\" height=\"84\" rx=\"7\" fill=\"" << kNote.name() << "\"/>\n"
      << "  <path d=\"M 132 82 C 158 86 174 102 172 130 C 162 116 150 110 139 110 Z\" fill=\"" << kNote.name()
      << "\"/>\n"
      << "  <ellipse cx=\"0\" cy=\"0\" rx=\"26\" ry=\"19\" transform=\"translate(114 166) rotate(-22)\" fill=\""
      << kNote.name() << "\"/>\n"
      << "</svg>\n";
  return svg;
}

} // namespace

int main(int argc, char** argv) {
  // Qt removes the options it knows from argc and argv, so the arguments are counted afterwards.
  QGuiApplication app(argc, argv);
  if (argc != 2) {
    return 2;
  }
  const QString dir = QString::fromLocal8Bit(argv[1]);
  // Drawn once at four times the canvas size and scaled down for each PNG, which smooths the small
  // ones further.
  QImage master(1024, 1024, QImage::Format_ARGB32_Premultiplied);
  master.fill(Qt::transparent);
  QPainter painter(&master);
  painter.scale(4, 4);
  Draw(painter);
  // Painting must be finished before the image is read.
  painter.end();
  for (int size : {16, 32, 48, 256}) {
    const QImage image = master.scaled(size, size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    // The suffix selects the PNG format. The directory must already exist, as nothing here creates
    // it; a failed save ends the run with status 1.
    if (!image.save(dir + QString("/veltrano-%1.png").arg(size))) {
      return 1;
    }
  }
  QFile svg(dir + "/veltrano.svg");
  if (!svg.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
    return 1;
  }
  svg.write(Svg().toUtf8());
  return 0;
}
