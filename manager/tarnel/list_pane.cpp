/*
 * Wraps a QTableWidget as a read-only list that Show refills whole and that is read back by row
 * and column. Texts are GBK outside and QString inside the table, with the conversion done in Show
 * and Cell. Right clicks and double clicks leave as signals, and the receiver decides what they
 * do.
 */
#include "manager/tarnel/list_pane.h"

#include <QHeaderView>
#include <QTableWidget>
#include <QVBoxLayout>

#include "manager/tarnel/qt_text.h"
#include "manager/tarnel/ui_messages.h"

namespace tevo::manager {

ListPane::ListPane(const char* objectName, std::vector<Column> columns, QWidget* parent)
    : QWidget(parent), table_(new QTableWidget(this)) {
  setObjectName(objectName);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(table_);
  table_->setObjectName(QString(objectName) + "List");
  table_->setColumnCount(static_cast<int>(columns.size()));
  QStringList titles;
  for (const Column& c : columns) titles << ToQ(c.title);
  table_->setHorizontalHeaderLabels(titles);
  for (int i = 0; i < static_cast<int>(columns.size()); ++i) {
    const int w = columns[static_cast<std::size_t>(i)].width;
    // A width of 0 hides the column but keeps its cells, so Cell can still read data the user does
    // not see.
    if (w == 0) table_->setColumnHidden(i, true);
    else table_->setColumnWidth(i, w);
  }
  table_->setSelectionBehavior(QAbstractItemView::SelectRows);
  table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  table_->verticalHeader()->setVisible(false);
  table_->setShowGrid(false);
  table_->setStyleSheet("QTableWidget { background: white; }");
  table_->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(table_, &QWidget::customContextMenuRequested, this, [this](const QPoint& p) {
    // Selects the row before the signal goes out, so a menu acts on the row under the mouse. Below
    // the last row the selection stays as it was and the signal is still sent.
    if (QTableWidgetItem* item = table_->itemAt(p)) table_->selectRow(item->row());
    emit contextMenuAt(table_->viewport()->mapToGlobal(p));
  });
  connect(table_, &QTableWidget::cellDoubleClicked, this, [this](int row, int) { emit rowActivated(row); });
}

void ListPane::Show(const Rows& rows) {
  // Emptied before the check, so a failed request leaves no stale rows behind its message.
  table_->clearContents();
  table_->setRowCount(0);
  if (!rows.ok) {
    ShowMessage(this, rows.error);
    return;
  }
  table_->setRowCount(static_cast<int>(rows.rows.size()));
  for (int r = 0; r < static_cast<int>(rows.rows.size()); ++r) {
    const Row& row = rows.rows[static_cast<std::size_t>(r)];
    // A row shorter than the table leaves cells without an item, which Cell returns as ""; surplus
    // texts are dropped.
    for (int c = 0; c < static_cast<int>(row.size()) && c < table_->columnCount(); ++c)
      table_->setItem(r, c, new QTableWidgetItem(ToQ(row[static_cast<std::size_t>(c)])));
  }
}

// Tests both because a current row can remain after the selection was cleared.
bool ListPane::HasSelection() const { return table_->currentRow() >= 0 && !table_->selectedItems().isEmpty(); }

std::string ListPane::Selected(int col) const {
  if (!HasSelection()) return {};
  return Cell(table_->currentRow(), col);
}

int ListPane::RowCount() const { return table_->rowCount(); }

std::string ListPane::Cell(int row, int col) const {
  const QTableWidgetItem* item = table_->item(row, col);
  return item == nullptr ? std::string() : ToGbk(item->text());
}

}  // namespace tevo::manager
