#pragma once

#include <QByteArray>

#include <optional>

class QHttpServer;

namespace vs::service {

// The spreadsheet people fill in to import tasks: the task table's columns
// as Velmora Schedule exports them (less the ones the scheduler works out)
// and one example row. Written with libxlsxwriter; none when it could not be.
std::optional<QByteArray> importTemplateWorkbook();

// GET "/api/public/schedule/template.xlsx": that workbook, made once.
void addWorkbookRoutes(QHttpServer &http);

} // namespace vs::service
