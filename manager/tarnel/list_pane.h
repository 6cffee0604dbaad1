#pragma once
// One pane of the right column: a report-style list (full-row selection, white
// background) with its columns, filled from rows of GBK texts.

#include <QWidget>
#include <string>
#include <utility>
#include <vector>

#include "manager/tarnel/pane_data.h"
#include "manager/tarnel/pane_texts.h"

class QTableWidget;

namespace tevo::manager {

class ListPane : public QWidget {
  Q_OBJECT
 public:
  ListPane(const char* objectName, std::vector<Column> columns, QWidget* parent = nullptr);

  // Empties the list and adds the rows; a failed request shows its error text.
  void Show(const Rows& rows);
  // The text (GBK) of column col of the selected row; "" without a selection.
  std::string Selected(int col) const;
  bool HasSelection() const;
  int RowCount() const;
  std::string Cell(int row, int col) const;
  QTableWidget* table() const { return table_; }

 signals:
  void contextMenuAt(const QPoint& globalPos);
  void rowActivated(int row);

 private:
  QTableWidget* table_;
};

}  // namespace tevo::manager
