#include "ResultsTool.h"

#include "HtmlReport.h"
#include "RunRows.h"
#include "core/AtomicSave.h"

#include <QDate>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QXmlStreamWriter>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <vector>

namespace kestrel::results::tool {

namespace {

QString usage() {
  return QStringLiteral(
      R"usage(usage: kestrel-results [--results LOCATION] list [FILTERS]
       kestrel-results [--results LOCATION] show ID
       kestrel-results [--results LOCATION] export --format csv|junit [FILTERS] [--output FILE]
       kestrel-results [--results LOCATION] report --html FILE [FILTERS]
       kestrel-results --version

Reads the results store that the tester and kestrel-run write a record to
at the end of every run.

  --results LOCATION the store: an SQLite file, or a line's server as
                     postgresql://user[:password]@host[:port]/database;
                     else KESTREL_RESULTS, else the tester's own file in
                     the user's data folder
  list               one line a run, newest first: the ID's first 8
                     characters, the start (local time), station, DUT,
                     mode, PASS or FAIL and the reason
  show ID            every field of one run, its measurements, channel
                     outcomes and journal; ID may be the start of one
  export             the runs as CSV (RFC 4180, UTF-8, a header row) or as
                     a JUnit report with a testsuite per station, to stdout
                     or to --output FILE
  report --html FILE one HTML file with nothing outside it: pass rates per
                     day and per mode, answer times per mode, the slowest
                     units and the failing ones

FILTERS:
  --dut TEXT         the runs of this unit only (its tag, exactly)
  --since DATE       runs started on or after DATE: yyyy-MM-dd (local
                     midnight) or an ISO date-time (2026-12-08T15:04:05,
                     local unless it ends in Z or an offset)
  --mode N           the runs of menu entry N (0-19)
  --verdict pass|fail
  --limit N          the newest N runs only

  --version          the program's version
  -h, --help         this text

Exit codes (anything but 0 comes with a one-line reason on stderr):
  0  done
  1  the store cannot be opened or read, or the output cannot be written
  2  bad arguments
  3  show: no run has that ID, or more than one starts with it
)usage");
}

void complain(const QString& text) {
  std::fputs((QStringLiteral("kestrel-results: ") + text + u'\n').toUtf8().constData(), stderr);
}

struct Options {
  QString command;
  QString results;
  QString id;
  Filter filter;
  QStringList filterText;  // the filters as given, for the report's heading
  QString format;
  std::optional<QString> output;
  QString html;
  bool help = false;
  bool version = false;
};

const QStringList kFilterOptions{"--dut", "--since", "--mode", "--verdict", "--limit"};
const QStringList kValueOptions = kFilterOptions + QStringList{"--results", "--format", "--output", "--html"};

std::optional<QDateTime> sinceFrom(const QString& text) {
  static const QRegularExpression day(QStringLiteral("^\\d{4}-\\d{2}-\\d{2}$"));
  if (day.match(text).hasMatch()) {
    const QDate d = QDate::fromString(text, QStringLiteral("yyyy-MM-dd"));
    if (!d.isValid()) return std::nullopt;
    return d.startOfDay().toUTC();
  }
  if (!text.contains(u'T')) return std::nullopt;
  const QDateTime t = QDateTime::fromString(text, Qt::ISODateWithMs);
  if (!t.isValid()) return std::nullopt;
  return t.toUTC();
}

// A whole number within [low, high], or nothing.
std::optional<int> wholeNumber(const QString& text, int low, int high) {
  static const QRegularExpression digits(QStringLiteral("^\\d{1,9}$"));
  if (!digits.match(text).hasMatch()) return std::nullopt;
  const int n = text.toInt();
  if (n < low || n > high) return std::nullopt;
  return n;
}

// The options, or what is wrong with them.
QString parse(const QStringList& args, Options& o) {
  QStringList given;
  for (int i = 0; i < args.size(); ++i) {
    QString arg = args[i];
    QString value;
    bool hasValue = false;
    if (arg.startsWith(QStringLiteral("--")) && arg.contains(u'=')) {
      value = arg.mid(arg.indexOf(u'=') + 1);
      arg = arg.left(arg.indexOf(u'='));
      hasValue = true;
    }
    if (arg == u"-h" || arg == u"--help") {
      o.help = true;
      continue;
    }
    if (arg == u"--version") {
      o.version = true;
      continue;
    }
    if (!arg.startsWith(u'-') || arg == u"-") {
      if (o.command.isEmpty()) {
        o.command = arg;
      } else if (o.command == u"show" && o.id.isEmpty()) {
        o.id = arg;
      } else {
        return QStringLiteral("unexpected argument '%1'").arg(arg);
      }
      continue;
    }
    if (!kValueOptions.contains(arg)) return QStringLiteral("unknown option '%1'").arg(arg);
    if (!hasValue) {
      if (i + 1 >= args.size()) return QStringLiteral("%1 needs a value").arg(arg);
      value = args[++i];
    }
    if (given.contains(arg)) return QStringLiteral("%1 given twice").arg(arg);
    given += arg;
    if (kFilterOptions.contains(arg)) o.filterText += arg.mid(2) + u' ' + value;
    if (arg == u"--results") {
      o.results = value;
    } else if (arg == u"--dut") {
      if (value.isEmpty()) return QStringLiteral("--dut: give the unit's tag");
      o.filter.dut = value;
    } else if (arg == u"--since") {
      const auto since = sinceFrom(value);
      if (!since) return QStringLiteral("--since: '%1' is not a date (yyyy-MM-dd) or an ISO date-time").arg(value);
      o.filter.since = *since;
    } else if (arg == u"--mode") {
      const auto mode = wholeNumber(value, 0, 19);
      if (!mode) return QStringLiteral("--mode: '%1' is not a mode (0-19)").arg(value);
      o.filter.mode = *mode;
    } else if (arg == u"--verdict") {
      if (value != u"pass" && value != u"fail") return QStringLiteral("--verdict: '%1' is not pass or fail").arg(value);
      o.filter.pass = value == u"pass";
    } else if (arg == u"--limit") {
      const auto limit = wholeNumber(value, 1, 100000000);
      if (!limit) return QStringLiteral("--limit: '%1' is not a whole number of 1 or more").arg(value);
      o.filter.limit = *limit;
    } else if (arg == u"--format") {
      if (value != u"csv" && value != u"junit") return QStringLiteral("--format: '%1' is not csv or junit").arg(value);
      o.format = value;
    } else if (arg == u"--output") {
      if (value.isEmpty()) return QStringLiteral("--output: give a file");
      o.output = value;
    } else if (arg == u"--html") {
      if (value.isEmpty()) return QStringLiteral("--html: give a file");
      o.html = value;
    }
  }
  if (o.help || o.version) return {};
  if (o.command.isEmpty()) return QStringLiteral("no command (list, show, export or report); --help tells more");
  static const QStringList commands{"list", "show", "export", "report"};
  if (!commands.contains(o.command))
    return QStringLiteral("unknown command '%1' (list, show, export or report)").arg(o.command);
  // Each option belongs to the commands that use it.
  for (const QString& option : given) {
    const bool fits = option == u"--results" || (kFilterOptions.contains(option) && o.command != u"show") ||
                      ((option == u"--format" || option == u"--output") && o.command == u"export") ||
                      (option == u"--html" && o.command == u"report");
    if (!fits) return QStringLiteral("%1 takes no %2").arg(o.command, option);
  }
  if (o.command == u"show" && o.id.isEmpty()) return QStringLiteral("show needs a run's ID (or the start of one)");
  if (o.command == u"export" && o.format.isEmpty()) return QStringLiteral("export needs --format csv|junit");
  if (o.command == u"report" && o.html.isEmpty()) return QStringLiteral("report needs --html FILE");
  return {};
}

// stdout, every write checked.
class Out {
 public:
  bool line(const QString& text) {
    if (failed_) return false;
    errno = 0;
    if (std::fputs((text + u'\n').toUtf8().constData(), stdout) == EOF) failed_ = true;
    return !failed_;
  }
  // Where it failed, or empty.
  QString finish() {
    if (!failed_ && std::fflush(stdout) == EOF) failed_ = true;
    if (!failed_) return {};
    return QStringLiteral("cannot write to stdout: %1").arg(QString::fromLocal8Bit(std::strerror(errno ? errno : EIO)));
  }

 private:
  bool failed_ = false;
};

// A record's text on one line of a listing.
QString oneLine(QString text) {
  for (QChar& c : text)
    if (c.category() == QChar::Other_Control) c = u' ';
  return text;
}

QString localTime(const QDateTime& t, const QString& format) {
  return t.isValid() ? t.toLocalTime().toString(format) : QStringLiteral("?");
}

QString utcText(const QDateTime& t) { return t.isValid() ? t.toUTC().toString(Qt::ISODateWithMs) : QString(); }

QString listLine(const QString& id, const QString& started, const QString& station, const QString& dut,
                 const QString& mode, const QString& verdict, const QString& reason) {
  const QString gap = QStringLiteral("  ");
  const QString line = id.leftJustified(8) + gap + started.leftJustified(19) + gap + station.leftJustified(12) + gap +
                       dut.leftJustified(16) + gap + mode.rightJustified(4) + gap + verdict.leftJustified(6) + gap +
                       reason;
  qsizetype end = line.size();
  while (end > 0 && line[end - 1] == u' ') --end;
  return line.left(end);
}

int storeFailed(const Store& store, const QString& error) {
  complain(QStringLiteral("results store %1: %2").arg(store.location().display(), error));
  return kExitStore;
}

int list(const Store& store, const Filter& f) {
  Out out;
  out.line(listLine("ID", "STARTED", "STATION", "DUT", "MODE", "RESULT", "REASON"));
  QString error;
  const bool read = forEachRun(
      store, f,
      [&out](const RunRow& r, const Measurements&) {
        return out.line(listLine(r.id.left(8), localTime(r.started, QStringLiteral("yyyy-MM-dd HH:mm:ss")),
                                 oneLine(r.station), oneLine(r.dut),
                                 r.mode < 0 ? QStringLiteral("?") : QString::number(r.mode),
                                 r.pass ? QStringLiteral("PASS") : QStringLiteral("FAIL"), oneLine(r.reason)));
      },
      &error, false);
  const QString written = out.finish();
  if (!written.isEmpty()) {
    complain(written);
    return kExitStore;
  }
  if (!read) return storeFailed(store, error);
  return kExitOk;
}

QString ms(double v) { return QString::number(v, 'f', 3); }

QString spreadText(const Spread& s) {
  if (s.count == 0) return QStringLiteral("none");
  return QStringLiteral("%1; min %2 ms, median %3 ms, p95 %4 ms, max %5 ms")
      .arg(QString::number(s.count), ms(s.min), ms(s.median), ms(s.p95), ms(s.max));
}

int show(const Store& store, const QString& idOrPrefix) {
  QString id, error;
  int matches = 0;
  if (!resolveId(store, idOrPrefix, &id, &matches, &error)) return storeFailed(store, error);
  if (matches == 0) {
    complain(QStringLiteral("no run has the ID '%1'").arg(idOrPrefix));
    return kExitNotFound;
  }
  if (matches > 1) {
    complain(QStringLiteral("more than one run's ID starts with '%1'").arg(idOrPrefix));
    return kExitNotFound;
  }
  const std::optional<Record> found = store.find(id, &error);
  if (!error.isEmpty()) return storeFailed(store, error);
  if (!found) {
    complain(QStringLiteral("no run has the ID '%1'").arg(idOrPrefix));
    return kExitNotFound;
  }
  const Record& r = *found;
  const Measurements& m = r.measured;
  Out out;
  const auto put = [&out](const QString& key, const QString& value) {
    out.line((key + u':').leftJustified(16) + value);
  };
  const auto orNone = [](const QString& text) { return text.isEmpty() ? QStringLiteral("none") : text; };
  put("id", r.id);
  put("station", r.station);
  put("dut", orNone(r.dut));
  put("mode", QString::number(r.mode));
  put("port", r.port.isEmpty() ? QStringLiteral("the expansion board") : r.port);
  put("started", QStringLiteral("%1 (%2)").arg(localTime(r.started, "yyyy-MM-dd HH:mm:ss.zzz"), utcText(r.started)));
  put("ended", QStringLiteral("%1 (%2)").arg(localTime(r.ended, "yyyy-MM-dd HH:mm:ss.zzz"), utcText(r.ended)));
  put("verdict", r.pass ? QStringLiteral("PASS") : QStringLiteral("FAIL"));
  put("failure", failureName(r.failure));
  put("reason", orNone(r.reason));
  put("options", QString::fromUtf8(QJsonDocument(r.options).toJson(QJsonDocument::Compact)));
  put("frames", QString::number(m.frames));
  put("acks", QString::number(m.acks));
  put("naks", QString::number(m.naks));
  put("other answers", QString::number(m.otherAnswers));
  put("refusals", QString::number(m.refusals));
  if (m.refusals > 0) put("first refusal", m.firstRefusal);
  QString answers = spreadText(m.answers());
  if (m.answersBeyondKept > 0)
    answers += QStringLiteral("; %1 more answers counted, not kept").arg(m.answersBeyondKept);
  put("answers", answers);
  put("busy", spreadText(m.busy()));
  put("busy waits", QString::number(m.busyWaits));
  put("judged OK", QString::number(m.judgedOk));
  QStringList ng;
  for (const int c : m.ngChannels) ng += QString::number(c);
  put("NG channels", ng.isEmpty() ? QStringLiteral("none") : ng.join(QStringLiteral(", ")));
  put("run time", ms(m.runMs) + QStringLiteral(" ms"));
  QStringList channels;
  for (const ChannelOutcome& c : r.channels)
    channels += QStringLiteral("%1 %2").arg(c.channel).arg(c.ok ? QStringLiteral("OK") : QStringLiteral("NG"));
  put("channels", channels.isEmpty() ? QStringLiteral("none") : channels.join(QStringLiteral(", ")));
  put("journal", orNone(r.journal));
  const QString written = out.finish();
  if (!written.isEmpty()) {
    complain(written);
    return kExitStore;
  }
  return kExitOk;
}

// RFC 4180: a field with a comma, quote or line break is quoted, its quotes doubled.
QString csvField(const QString& text) {
  if (!text.contains(u',') && !text.contains(u'"') && !text.contains(u'\n') && !text.contains(u'\r')) return text;
  QString quoted = text;
  quoted.replace(u'"', QStringLiteral("\"\""));
  return u'"' + quoted + u'"';
}

bool putCsvRow(QIODevice& device, const QStringList& fields) {
  QStringList cells;
  for (const QString& f : fields) cells += csvField(f);
  const QByteArray line = (cells.join(u',') + QStringLiteral("\r\n")).toUtf8();
  return device.write(line) == line.size();
}

bool writeCsv(QIODevice& device, const Store& store, const Filter& f, QString* storeError) {
  if (!putCsvRow(device,
                 {"id", "station", "dut", "mode", "port", "started", "ended", "verdict", "failure", "reason",
                  "answer_count", "answer_min_ms", "answer_median_ms", "answer_p95_ms", "answer_max_ms", "journal"}))
    return false;
  bool written = true;
  const bool read = forEachRun(
      store, f,
      [&](const RunRow& r, const Measurements&) {
        const Spread& a = r.answers;
        const auto time = [&a](double v) { return a.count == 0 ? QString() : ms(v); };
        written = putCsvRow(
            device,
            {r.id, r.station, r.dut, r.mode < 0 ? QString() : QString::number(r.mode), r.port, utcText(r.started),
             utcText(r.ended), r.pass ? QStringLiteral("pass") : QStringLiteral("fail"), r.failure, r.reason,
             QString::number(a.count), time(a.min), time(a.median), time(a.p95), time(a.max), r.journal});
        return written;
      },
      storeError);
  return read && written;
}

QString seconds(double s) { return QString::number(s, 'f', 3); }

// One testsuite per station, a testcase per run. The runs are kept
// without their samples, as a suite's counts come before its cases.
bool writeJUnit(QIODevice& device, const Store& store, const Filter& f, QString* storeError) {
  std::map<QString, std::vector<RunRow>> stations;
  if (!forEachRun(
          store, f,
          [&stations](const RunRow& r, const Measurements&) {
            stations[r.station].push_back(r);
            return true;
          },
          storeError, false))
    return false;
  const auto failures = [](const std::vector<RunRow>& runs) {
    return std::count_if(runs.begin(), runs.end(), [](const RunRow& r) { return !r.pass; });
  };
  const auto time = [](const std::vector<RunRow>& runs) {
    double total = 0;
    for (const RunRow& r : runs) total += r.seconds();
    return total;
  };
  qsizetype tests = 0, failed = 0;
  double total = 0;
  for (const auto& [station, runs] : stations) {
    tests += qsizetype(runs.size());
    failed += failures(runs);
    total += time(runs);
  }
  QXmlStreamWriter xml(&device);
  xml.setAutoFormatting(true);
  xml.writeStartDocument();
  xml.writeStartElement("testsuites");
  xml.writeAttribute("name", "kestrel-results");
  xml.writeAttribute("tests", QString::number(tests));
  xml.writeAttribute("failures", QString::number(failed));
  xml.writeAttribute("errors", "0");
  xml.writeAttribute("time", seconds(total));
  for (const auto& [station, runs] : stations) {
    xml.writeStartElement("testsuite");
    xml.writeAttribute("name", station);
    xml.writeAttribute("tests", QString::number(runs.size()));
    xml.writeAttribute("failures", QString::number(failures(runs)));
    xml.writeAttribute("errors", "0");
    xml.writeAttribute("skipped", "0");
    xml.writeAttribute("time", seconds(time(runs)));
    xml.writeAttribute("hostname", station);
    for (const RunRow& r : runs) {
      xml.writeStartElement("testcase");
      const QString mode = r.mode < 0 ? QStringLiteral("?") : QString::number(r.mode);
      xml.writeAttribute("name", QStringLiteral("%1 mode %2 at %3")
                                     .arg(r.dut.isEmpty() ? QStringLiteral("(no DUT)") : r.dut, mode,
                                          localTime(r.started, QStringLiteral("yyyy-MM-dd HH:mm:ss"))));
      xml.writeAttribute("classname", QStringLiteral("%1.mode%2").arg(station, mode));
      xml.writeAttribute("time", seconds(r.seconds()));
      if (!r.pass) {
        xml.writeStartElement("failure");
        xml.writeAttribute("message", r.reason);
        xml.writeAttribute("type", r.failure);
        xml.writeCharacters(r.reason);
        xml.writeEndElement();
      }
      xml.writeTextElement("system-out", QStringLiteral("run %1").arg(r.id));
      xml.writeEndElement();
    }
    xml.writeEndElement();
  }
  xml.writeEndElement();
  xml.writeEndDocument();
  return !xml.hasError();
}

// To the file through an atomic save, or to stdout.
int writeOutput(const Store& store, const std::optional<QString>& file,
                const std::function<bool(QIODevice&, QString*)>& write) {
  QString storeError;
  SaveResult saved;
  if (file) {
    saved = saveAtomically(*file, [&](QIODevice& device) { return write(device, &storeError); });
  } else {
    QFile out;
    if (!out.open(stdout, QIODevice::WriteOnly)) {
      saved.error = out.errorString();
    } else {
      saved.ok = write(out, &storeError) && out.flush() && out.error() == QFileDevice::NoError;
      if (!saved.ok) saved.error = out.errorString();
    }
  }
  if (!storeError.isEmpty()) return storeFailed(store, storeError);
  if (!saved) {
    complain(QStringLiteral("cannot write %1: %2").arg(file ? *file : QStringLiteral("to stdout"), saved.error));
    return kExitStore;
  }
  return kExitOk;
}

int report(const Store& store, const Options& o) {
  QString error;
  const QByteArray page = htmlReport(
      store, o.filter,
      {store.location().display(), o.filterText.join(QStringLiteral(", ")), QDateTime::currentDateTimeUtc()}, &error);
  if (!error.isEmpty()) return storeFailed(store, error);
  const SaveResult saved = saveAtomically(o.html, page);
  if (!saved) {
    complain(QStringLiteral("cannot write %1: %2").arg(o.html, saved.error));
    return kExitStore;
  }
  return kExitOk;
}

}  // namespace

int resultsMain(const QStringList& args) {
  Options o;
  const QString wrong = parse(args, o);
  if (!wrong.isEmpty()) {
    complain(wrong);
    return kExitBadArguments;
  }
  if (o.help || o.version) {
    const QByteArray text = o.help ? usage().toUtf8() : QByteArrayLiteral("kestrel-results " KESTREL_VERSION "\n");
    errno = 0;
    if (std::fputs(text.constData(), stdout) == EOF || std::fflush(stdout) == EOF) {
      complain(
          QStringLiteral("cannot write to stdout: %1").arg(QString::fromLocal8Bit(std::strerror(errno ? errno : EIO))));
      return kExitStore;
    }
    return kExitOk;
  }

  const QString named = chooseLocation(o.results, QString());
  QString error;
  const Location where = Location::parse(named, &error);
  if (!error.isEmpty()) {
    complain(QStringLiteral("%1: %2").arg(
        o.results.isEmpty() ? QStringLiteral("KESTREL_RESULTS") : QStringLiteral("--results"), error));
    return kExitBadArguments;
  }
  // Reading creates nothing: a store that is not there is an error, not an empty list.
  if (where.kind == Location::Kind::File && !QFileInfo(where.file).isFile()) {
    complain(QStringLiteral("results store %1: no such file").arg(where.display()));
    return kExitStore;
  }
  const std::unique_ptr<Store> store = Store::open(where, &error);
  if (!store) {
    complain(QStringLiteral("results store %1: %2").arg(where.display(), error));
    return kExitStore;
  }
  if (o.command == u"list") return list(*store, o.filter);
  if (o.command == u"show") return show(*store, o.id);
  if (o.command == u"report") return report(*store, o);
  const bool csv = o.format == u"csv";
  return writeOutput(*store, o.output, [&](QIODevice& device, QString* storeError) {
    return csv ? writeCsv(device, *store, o.filter, storeError) : writeJUnit(device, *store, o.filter, storeError);
  });
}

}  // namespace kestrel::results::tool
