#include "app/ui/formplacement.h"

#include <vector>

#include <QGuiApplication>
#include <QHeaderView>
#include <QMainWindow>
#include <QScreen>
#include <QSignalBlocker>
#include <QWidget>
#include <QtEndian>

#include "settings/ttbnstorage.h"

namespace tb {

namespace {

QByteArray PackInts(const std::vector<qint32>& values) {
  QByteArray bytes(static_cast<qsizetype>(values.size() * 4), 0);
  for (size_t i = 0; i < values.size(); ++i) {
    qToLittleEndian<qint32>(values[i], bytes.data() + i * 4);
  }
  return bytes;
}

// The stored ints when the value holds exactly `count` of them.
std::optional<std::vector<qint32>> UnpackInts(const std::optional<QByteArray>& bytes,
                                              qsizetype count) {
  if (!bytes || bytes->size() != count * 4) {
    return std::nullopt;
  }
  std::vector<qint32> values(static_cast<size_t>(count));
  for (qsizetype i = 0; i < count; ++i) {
    values[size_t(i)] = qFromLittleEndian<qint32>(bytes->constData() + i * 4);
  }
  return values;
}

constexpr int kHiddenZeroWidth = 32;
constexpr int kMaxExtent = 100000;

}  // namespace

void LoadFormPlacement(TtbnStorage& storage, QWidget* window, const QString& formName,
                       bool withState) {
  if (auto bounds = UnpackInts(storage.ReadBinary(formName + QStringLiteral("FormBounds")), 4)) {
    const auto& b = *bounds;
    const qint64 width = qint64(b[2]) - b[0];
    const qint64 height = qint64(b[3]) - b[1];
    // Sizes no screen could show are damage, not a placement.
    if (width > 0 && height > 0 && width < kMaxExtent && height < kMaxExtent) {
      QRect rect(b[0], b[1], int(width), int(height));
      bool onScreen = QGuiApplication::screens().isEmpty();
      for (QScreen* s : QGuiApplication::screens()) {
        onScreen = onScreen || s->availableGeometry().intersects(rect);
      }
      if (!onScreen) {
        rect.moveTopLeft(QGuiApplication::primaryScreen()->availableGeometry().topLeft());
      }
      window->setGeometry(rect);
    }
  }
  if (withState) {
    if (auto state = storage.ReadInteger(formName + QStringLiteral("FormState"))) {
      switch (*state) {
        case 1:
          window->setWindowState(Qt::WindowMinimized);
          break;
        case 2:
          window->setWindowState(Qt::WindowMaximized);
          break;
        default:
          window->setWindowState(Qt::WindowNoState);
          break;
      }
    }
  }
}

void SaveFormPlacement(TtbnStorage& storage, QWidget* window, const QString& formName,
                       bool withState) {
  const QString boundsName = formName + QStringLiteral("FormBounds");
  const bool maximized = window->isMaximized();
  if (!maximized || !storage.ValueExists(boundsName)) {
    const QRect r =
        maximized || window->isMinimized() ? window->normalGeometry() : window->geometry();
    storage.WriteBinary(boundsName,
                        PackInts({r.left(), r.top(), r.left() + r.width(), r.top() + r.height()}));
  }
  if (withState) {
    const int state = window->isMinimized() ? 1 : maximized ? 2 : 0;
    storage.WriteInteger(formName + QStringLiteral("FormState"), state);
  }
}

std::optional<TListSorting> LoadColumns(TtbnStorage& storage, QHeaderView* header,
                                        const QString& listName, bool withSorting,
                                        const QString& prefix) {
  const QString base = prefix + listName;
  const int count = header->count();
  if (auto layout = UnpackInts(storage.ReadBinary(base + QStringLiteral("_ColumnLayout")), count)) {
    for (int c = 0; c < count; ++c) {
      const qint32 w = (*layout)[size_t(c)];
      if (w == 0) {
        if (header->sectionSize(c) == 0) {
          header->resizeSection(c, kHiddenZeroWidth);
        }
        header->hideSection(c);
      } else if (w > 0) {
        header->showSection(c);
        header->resizeSection(c, std::min<qint32>(w, kMaxExtent));
      } else {
        header->showSection(c);
        header->resizeSection(c, w == INT32_MIN ? kMaxExtent : std::min<qint32>(-w, kMaxExtent));
        header->hideSection(c);
      }
    }
  }
  if (auto order = UnpackInts(storage.ReadBinary(base + QStringLiteral("_ColumnOrder")), count)) {
    for (int pos = 0; pos < count; ++pos) {
      for (int c = 0; c < count; ++c) {
        if ((*order)[size_t(c)] == pos) {
          header->moveSection(header->visualIndex(c), pos);
          break;
        }
      }
    }
  }
  if (withSorting) {
    const auto v = storage.ReadInteger(base + QStringLiteral("_Sorting"));
    if (v && *v != 0) {
      const int column = *v > 0 ? *v - 1 : -(*v + 1);
      if (column >= 0 && column < count) {
        const TListSorting sorting{column, *v > 0 ? Qt::AscendingOrder : Qt::DescendingOrder};
        header->setSortIndicatorShown(true);
        header->setSortIndicator(sorting.Column, sorting.Order);
        return sorting;
      }
    }
  }
  return std::nullopt;
}

void SaveColumns(TtbnStorage& storage, QHeaderView* header, const QString& listName,
                 bool withSorting, const QString& prefix, const TListSorting* sorting) {
  const QString base = prefix + listName;
  const int count = header->count();
  std::vector<qint32> layout(static_cast<size_t>(count));
  std::vector<qint32> order(static_cast<size_t>(count));
  for (int c = 0; c < count; ++c) {
    if (header->isSectionHidden(c)) {
      // A hidden section reports size 0; its width comes back while it is shown.
      const QSignalBlocker block(header);
      header->showSection(c);
      layout[size_t(c)] = -header->sectionSize(c);
      header->hideSection(c);
    } else {
      layout[size_t(c)] = header->sectionSize(c);
    }
    order[size_t(c)] = header->visualIndex(c);
  }
  storage.WriteBinary(base + QStringLiteral("_ColumnLayout"), PackInts(layout));
  storage.WriteBinary(base + QStringLiteral("_ColumnOrder"), PackInts(order));
  if (withSorting) {
    TListSorting shown;
    if (header->isSortIndicatorShown()) {
      shown = {header->sortIndicatorSection(), header->sortIndicatorOrder()};
    }
    const TListSorting& s = sorting != nullptr ? *sorting : shown;
    int v = 0;
    if (s.Column >= 0 && s.Column < count) {
      v = s.Order == Qt::AscendingOrder ? s.Column + 1 : ~s.Column;
    }
    storage.WriteInteger(base + QStringLiteral("_Sorting"), v);
  }
}

namespace {
constexpr int kToolbarStateVersion = 1;
}

bool LoadToolbarPositions(TtbnStorage& storage, QMainWindow* window, const QString& subkey) {
  const auto state = storage.ReadBinary(subkey + QStringLiteral("/State"));
  return state && window->restoreState(*state, kToolbarStateVersion);
}

void SaveToolbarPositions(TtbnStorage& storage, QMainWindow* window, const QString& subkey) {
  storage.WriteBinary(subkey + QStringLiteral("/State"), window->saveState(kToolbarStateVersion));
}

}  // namespace tb
