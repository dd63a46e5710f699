/*
 * Exports a project chart to a PDF, SVG or PNG file, chosen by the output path's extension.
 * runExport checks the options into ExportOptions, loads the project, builds a chart model and
 * then a layout plan. A plan marked too large is refused with the plan's own summary sentence. The
 * bytes come from the PDF writer stamped with the current UTC time, from page 0 drawn as SVG, or
 * from the Qt picture renderer when the build has it. They are written atomically, then the
 * summary is printed.
 */
#include "cli/command.h"

#include "chart/chart_model.h"
#include "model/dates.h"
#include "render/chart_rows.h"
#include "render/forms.h"
#include "render/layout.h"

#ifdef VS_HAVE_QTRENDER
#include "qtrender/picture.h"

#include <QGuiApplication>
#endif

#include <chrono>
#include <cmath>
#include <ctime>
#include <ostream>

namespace vs::cli {
namespace {

// Text after the last dot, lowercased in ASCII only; a path with no dot gives an empty string, so
// "Plan.PDF" gives "pdf".
std::string lowerExtension(const std::string &path)
{
    const auto dot = path.rfind('.');
    std::string extension = dot == std::string::npos ? std::string() : path.substr(dot + 1);
    for (char &c : extension) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return extension;
}

// When there is no slash, find_last_of gives npos and npos + 1 wraps to 0, so the whole path is
// used; "/x/Site.xml" gives "Site" and ".plan" stays ".plan".
std::string fileStem(const std::string &path)
{
    std::string name = path.substr(path.find_last_of('/') + 1);
    const auto dot = name.rfind('.');
    return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

// Gives the fallback when the option is absent and the value itself when it matches an allowed
// entry exactly, case included. Otherwise it throws a UsageError listing the choices, such as
// "--paper takes one of A4, A3, Letter, Tabloid".
std::string oneOf(const Arguments &arguments,
                  const std::string &option,
                  std::initializer_list<std::string_view> allowed,
                  std::string fallback)
{
    const auto value = arguments.option(option);
    if (!value)
        return fallback;
    for (std::string_view a : allowed) {
        if (*value == a)
            return *value;
    }
    std::string list;
    for (std::string_view a : allowed)
        list += (list.empty() ? "" : ", ") + std::string(a);
    throw UsageError(option + " takes one of " + list);
}

} // namespace

int runExport(Context &context)
{
    const Arguments arguments = parseArguments(
        context, 2, {"--portrait", "--table", "--no-dates", "--no-links"},
        {"--paper", "--margins", "--pages-wide", "--scale", "--from", "--to", "--today"});
    const std::string &out = arguments.positional[1];
    const std::string format = lowerExtension(out);
    if (format != "pdf" && format != "svg" && format != "png")
        throw UsageError("the output file must end in .pdf, .svg or .png");

    render::ExportOptions options;
    options.picture = format == "png";
    // --table is ignored for PNG pictures.
    options.tableOnly = arguments.has("--table") && !options.picture;
    options.paper = oneOf(arguments, "--paper", {"A4", "A3", "Letter", "Tabloid"}, "A4");
    options.portrait = arguments.has("--portrait");
    options.margins = oneOf(arguments, "--margins", {"narrow", "normal", "wide"}, "normal");
    options.timescale = oneOf(arguments, "--scale", {"auto", "day", "week", "month"}, "auto");
    if (const auto wide = arguments.option("--pages-wide")) {
        char *end = nullptr;
        // strtod must consume the whole text, and the value must lie in 1..6 inclusive; the
        // negated range test also rejects NaN, while fractions such as 2.5 pass.
        const double value = std::strtod(wide->c_str(), &end);
        if (end == wide->c_str() || *end != '\0' || !(value >= 1 && value <= 6))
            throw UsageError("--pages-wide takes a number from 1 to 6");
        options.pagesWide = value;
    }
    // The dates are only checked here; they are stored as text, empty when absent.
    for (const char *option : {"--from", "--to"}) {
        if (const auto date = arguments.option(option); date && !model::isValidPlainDate(*date))
            throw UsageError(std::string(option) + " takes a date as YYYY-MM-DD");
    }
    options.from = arguments.option("--from").value_or("");
    options.to = arguments.option("--to").value_or("");
    options.showDates = !arguments.has("--no-dates");
    options.showLinks = !arguments.has("--no-links");
    options.today = todayFrom(arguments);

    const model::Project project = loadProject(arguments.positional[0]);
    // A project with no name takes the input file's stem as its title.
    options.title = project.name.empty() ? fileStem(arguments.positional[0]) : project.name;
    // A work calendar is set on the options only when the project carries one.
    if (project.calendar)
        options.calendar = schedule::workCalendarOf(project);
    const auto model = chart::buildChartModel(std::make_shared<const model::Project>(project));
    const render::ExportInput input = render::exportInputOf(*model);
    const render::LayoutPlan plan = render::layOut(input.rows, input.links, options);
    const std::string summary = render::summarySentence(plan);
    // A too-large plan stops the export before any bytes are made, and the user sees the same
    // summary sentence.
    if (plan.tooLarge)
        throw UserError(summary);

    std::string bytes;
    if (format == "pdf") {
        // The PDF gets the current UTC time split into fields; tm_year counts from 1900 and tm_mon
        // from 0, hence the offsets.
        const std::time_t now = std::time(nullptr);
        std::tm utc{};
        gmtime_r(&now, &utc);
        bytes = render::toPdf(plan, {utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday, utc.tm_hour,
                                     utc.tm_min, utc.tm_sec});
    } else if (format == "svg") {
        // Only page 0 goes into the SVG; the closing message says so when the plan has more pages.
        bytes = render::toSvg(render::drawPage(plan, 0), plan.pageWidth, plan.pageHeight);
    } else {
#ifdef VS_HAVE_QTRENDER
        // Text needs a font system; no window is ever shown.
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        // Qt's own notices (runtime folders and the like) are not the user's business here.
        qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
        // QGuiApplication keeps references to argc and argv, so these locals must outlive it; all
        // of them live until the end of this branch, after pngBytes returns.
        int argc = 1;
        char name[] = "vschedule";
        char *argv[] = {name, nullptr};
        QGuiApplication application(argc, argv);
        auto png = qtrender::pngBytes(plan);
        if (!png)
            throw UserError(png.error().message);
        bytes = std::move(png).value();
#else
        throw UserError(
            "This build of vschedule cannot draw pictures: export a PDF or SVG instead.");
#endif
    }
    // The file is written only after rendering has succeeded, so a failed export leaves any
    // existing file untouched.
    writeFileAtomically(out, bytes);
    context.out << summary;
    if (format == "svg" && plan.pageCount > 1)
        context.out << " The SVG holds the first page.";
    context.out << "\n";
    return kExitOk;
}

} // namespace vs::cli
