#pragma once
// The transaction-log viewer (with the signature export of a signed row) and the
// certificate dialog, reading the gateway's files directly.

#include <QDialog>
#include <QDate>
#include <QTime>
#include <string>

class QDateEdit;
class QTimeEdit;
class QLineEdit;
class QSpinBox;

namespace tevo::manager {

class ListPane;

class TransLogDialog : public QDialog {
  Q_OBJECT
 public:
  // The day, the end time and the operator range preset by the caller; the query runs at
  // once from 00:00:00.
  TransLogDialog(const QDate& day, const QTime& end, const std::string& operFrom, const std::string& operTo,
                 QWidget* parent = nullptr);
  QDateEdit* date;
  QTimeEdit *startTime, *endTime;
  QLineEdit *operFrom, *operTo;
  QSpinBox* rows;
  ListPane* list;
  // "查询"; false when the bounds were refused or the log is missing (the text was shown).
  bool Query();
  // A double click: the signature export of a row whose "签名标志" is "1".
  void OpenSignature(int row);

  // Where the export asks for its output file (a test answers without a dialog).
  std::function<std::string()> chooseOutput;
};

class CertDialog : public QDialog {
  Q_OBJECT
 public:
  explicit CertDialog(QWidget* parent = nullptr);
  QLineEdit *serial, *version, *siteCode, *issuer, *validFrom, *validTo, *device, *remark;
};

}  // namespace tevo::manager
