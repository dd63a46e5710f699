/*
 * Builds the task-import spreadsheet and serves it over HTTP. libxlsxwriter writes it to a file in
 * a temporary folder, and the bytes are read back before the folder is removed on return. The
 * route makes the workbook on its first request and serves the same result from then on: the file,
 * or a JSON error if it could not be made.
 */
#include "service/workbook.h"

#include "service/server.h"

#include <QElapsedTimer>
#include <QFile>
#include <QHttpServer>
#include <QHttpServerRequest>
#include <QHttpServerResponse>
#include <QJsonObject>
#include <QTemporaryDir>

#include <xlsxwriter.h>

#include <array>

namespace vs::service {

std::optional<QByteArray> importTemplateWorkbook()
{
    // The columns the task-table reader takes, in the order the export writes them.
    static constexpr std::array<const char *, 11> kColumns
        = {"Row",        "Outline level", "Name",      "Duration (days)", "Start",    "Finish",
           "% complete", "Predecessors",  "Milestone", "Summary",         "Resources"};
    // One value per column, matched by index with kColumns.
    static constexpr std::array<const char *, 11> kExample = {
        "1", "1", "Survey the site", "5", "2027-03-01", "2027-03-05", "0", "", "No", "No", "Ann"};
    QTemporaryDir folder;
    if (!folder.isValid())
        return std::nullopt;
    // The C library takes a narrow path, so it is converted to the local 8-bit encoding.
    const QByteArray path = folder.filePath(QStringLiteral("template.xlsx")).toLocal8Bit();
    lxw_workbook *workbook = workbook_new(path.constData());
    if (!workbook)
        return std::nullopt;
    lxw_worksheet *sheet = workbook_add_worksheet(workbook, "Tasks");
    lxw_format *bold = workbook_add_format(workbook);
    format_set_bold(bold);
    // Every cell is text, so dates and row numbers read back exactly as typed.
    lxw_format *text = workbook_add_format(workbook);
    format_set_num_format(text, "@");
    // Row 0 holds bold headers and row 1 the example. The text format is also each column's
    // default, so rows typed later stay text. Column 2 (Name) is 32 wide; the others are 14.
    for (lxw_col_t column = 0; column < kColumns.size(); ++column) {
        worksheet_write_string(sheet, 0, column, kColumns[column], bold);
        worksheet_write_string(sheet, 1, column, kExample[column], text);
        worksheet_set_column(sheet, column, column, column == 2 ? 32 : 14, text);
    }
    // Freezes the header row in place while scrolling.
    worksheet_freeze_panes(sheet, 1, 0);
    // Closing is what writes the file, so it must succeed before anything is read back.
    if (workbook_close(workbook) != LXW_NO_ERROR)
        return std::nullopt;
    QFile file(QString::fromLocal8Bit(path));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    // The folder and file are deleted when folder goes out of scope, after the read.
    return file.readAll();
}

void addWorkbookRoutes(QHttpServer &http)
{
    http.route(
        QStringLiteral("/api/public/schedule/template.xlsx"), QHttpServerRequest::Method::Get,
        [](const QHttpServerRequest &request) {
            QElapsedTimer started;
            started.start();
            // Made once on first request. A failure is kept too, so later requests get the 500
            // without retrying.
            static const std::optional<QByteArray> workbook = importTemplateWorkbook();
            QHttpServerResponse response
                = workbook
                      ? QHttpServerResponse(
                          QByteArray("application/"
                                     "vnd.openxmlformats-officedocument.spreadsheetml.sheet"),
                          *workbook)
                      : QHttpServerResponse(QJsonObject{{QStringLiteral("error"),
                                                         QStringLiteral("template_unavailable")}},
                                            QHttpServerResponse::StatusCode::InternalServerError);
            // The download name is set only on success; the error stays plain JSON.
            if (workbook)
                response.setHeader("Content-Disposition",
                                   "attachment; filename=\"velmora-import-template.xlsx\"");
            logRequest("GET", request.url().path(), int(response.statusCode()), started.elapsed());
            return response;
        });
}

} // namespace vs::service
