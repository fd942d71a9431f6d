// The results store, the same cases over an SQLite file and a PostgreSQL
// server; the record's stored form; where a program finds its store.
#include "results/ResultStore.h"
#include "support/PgServer.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QUrlQuery>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using namespace kestrel;
using namespace kestrel::results;
using kestrel::test::PgServer;

namespace {

QDateTime utc(const char* iso) { return QDateTime::fromString(QString::fromLatin1(iso), Qt::ISODateWithMs); }

Record sample(const QString& id, const QString& dut, int mode, bool pass, const QDateTime& started) {
  Record r;
  r.id = id;
  r.station = QStringLiteral("bench-7");
  r.dut = dut;
  r.mode = mode;
  r.port = QStringLiteral("/dev/ttyS0");
  r.options = {{"channels", "1-20"}, {"repeat", 2}};
  r.started = started;
  r.ended = started.addMSecs(12345);
  r.pass = pass;
  r.failure = pass ? Failure::None : Failure::NoAnswer;
  r.reason = pass ? QString() : QStringLiteral("no answer from the unit");
  r.measured.frames = 3;
  r.measured.acks = 2;
  r.measured.naks = 1;
  r.measured.refusals = 1;
  r.measured.firstRefusal = QStringLiteral("[受信]：NAK");
  r.measured.answerMs = {4.25, 7.5, 1.125};
  r.measured.busyMs = {0.1, 33.333333333333336};
  r.measured.busyWaits = 4;
  r.measured.judgedOk = 5;
  r.measured.ngChannels = {7, 9};
  r.measured.runMs = 12345.678;
  r.measured.finished = RunFinished{RunOutcome::NoAnswer, QStringLiteral("timed out")};
  r.channels = {{1, true}, {7, false}};
  r.journal = QStringLiteral("[送信]：001\n[受信]：ACK\n");
  return r;
}

void expectSameMeasurements(const Measurements& a, const Measurements& b) {
  EXPECT_EQ(a.frames, b.frames);
  EXPECT_EQ(a.acks, b.acks);
  EXPECT_EQ(a.naks, b.naks);
  EXPECT_EQ(a.otherAnswers, b.otherAnswers);
  EXPECT_EQ(a.refusals, b.refusals);
  EXPECT_EQ(a.firstRefusal, b.firstRefusal);
  EXPECT_EQ(a.answerMs, b.answerMs);
  EXPECT_EQ(a.answersBeyondKept, b.answersBeyondKept);
  EXPECT_EQ(a.busyMs, b.busyMs);
  EXPECT_EQ(a.busyWaits, b.busyWaits);
  EXPECT_EQ(a.judgedOk, b.judgedOk);
  EXPECT_EQ(a.ngChannels, b.ngChannels);
  EXPECT_EQ(a.runMs, b.runMs);
  ASSERT_EQ(a.finished.has_value(), b.finished.has_value());
  if (a.finished) {
    EXPECT_EQ(a.finished->outcome, b.finished->outcome);
    EXPECT_EQ(a.finished->detail, b.finished->detail);
  }
}

void expectSame(const Record& got, const Record& want) {
  EXPECT_EQ(got.id, want.id);
  EXPECT_EQ(got.station, want.station);
  EXPECT_EQ(got.dut, want.dut);
  EXPECT_EQ(got.mode, want.mode);
  EXPECT_EQ(got.port, want.port);
  EXPECT_EQ(got.options, want.options);
  EXPECT_EQ(got.started, want.started);
  EXPECT_EQ(got.ended, want.ended);
  EXPECT_EQ(got.pass, want.pass);
  EXPECT_EQ(got.failure, want.failure);
  EXPECT_EQ(got.reason, want.reason);
  expectSameMeasurements(got.measured, want.measured);
  EXPECT_EQ(got.channels, want.channels);
  EXPECT_EQ(got.journal, want.journal);
}

QStringList ids(const std::vector<Record>& records) {
  QStringList out;
  for (const Record& r : records) out << r.id;
  return out;
}

// A connection beside the store's, to build or inspect a store by SQL.
class RawConnection {
 public:
  explicit RawConnection(const Location& where) : name_(QStringLiteral("raw-%1").arg(++count_)) {
    QSqlDatabase db;
    if (where.kind == Location::Kind::File) {
      db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name_);
      db.setDatabaseName(where.file);
    } else {
      db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), name_);
      db.setHostName(where.url.host());
      db.setPort(where.url.port());
      db.setUserName(where.url.userName());
      db.setDatabaseName(where.url.path().mid(1));
    }
    opened_ = db.open();
    error_ = db.lastError().text();
  }
  ~RawConnection() {
    QSqlDatabase::database(name_, false).close();
    QSqlDatabase::removeDatabase(name_);
  }
  bool opened() const { return opened_; }
  const QString& error() const { return error_; }
  QSqlDatabase db() const { return QSqlDatabase::database(name_, false); }
  // The first column of the first row, or an invalid value with a failure.
  QVariant value(const QString& sql) const {
    QSqlQuery q(db());
    if (!q.exec(sql) || !q.next()) {
      ADD_FAILURE() << sql.toStdString() << ": " << q.lastError().text().toStdString();
      return {};
    }
    return q.value(0);
  }
  void exec(const QString& sql) const {
    QSqlQuery q(db());
    EXPECT_TRUE(q.exec(sql)) << sql.toStdString() << ": " << q.lastError().text().toStdString();
  }

 private:
  static inline int count_ = 0;
  QString name_;
  bool opened_ = false;
  QString error_;
};

enum class Engine { File, Server };

class StoreTest : public ::testing::TestWithParam<Engine> {
 protected:
  bool server() const { return GetParam() == Engine::Server; }

  // A new, empty store of the engine under test; the test skips where no
  // server can run.
  Location fresh() {
    QString error;
    if (!server()) {
      const Location l = Location::parse(dir_.filePath(QStringLiteral("store-%1.sqlite").arg(++made_)), &error);
      EXPECT_TRUE(error.isEmpty()) << error.toStdString();
      return l;
    }
    PgServer& pg = PgServer::shared();
    const QString name = QStringLiteral("results_%1_%2").arg(::getpid()).arg(++made_);
    if (!pg.createDatabase(name)) {
      skipReason_ = pg.reason();
      return {};
    }
    const Location l = Location::parse(pg.url(name), &error);
    EXPECT_TRUE(error.isEmpty()) << error.toStdString();
    return l;
  }

  std::unique_ptr<Store> openFresh() {
    const Location where = fresh();
    if (!skipReason_.isEmpty()) return nullptr;
    QString error;
    std::unique_ptr<Store> store = Store::open(where, &error);
    EXPECT_TRUE(store) << error.toStdString();
    return store;
  }

  QTemporaryDir dir_;
  QString skipReason_;
  static inline int made_ = 0;  // databases on the shared server outlive a test
};

#define OPEN_FRESH_OR_SKIP(store)                                        \
  std::unique_ptr<Store> store = openFresh();                            \
  if (!skipReason_.isEmpty()) GTEST_SKIP() << skipReason_.toStdString(); \
  ASSERT_TRUE(store)

TEST_P(StoreTest, InsertedRecordIsFoundByIdAndByAUniquePrefix) {
  OPEN_FRESH_OR_SKIP(store);
  EXPECT_EQ(store->schemaVersion(), Store::kSchemaVersion);
  // Started in Tokyo: stored as the same instant in UTC.
  const Record r = sample(QStringLiteral("6f1c2e9a-0000-4000-8000-000000000001"), QStringLiteral("SN-1"), 3, false,
                          QDateTime::fromString(QStringLiteral("2024-03-05T15:07:08.009+09:00"), Qt::ISODateWithMs));
  QString error;
  ASSERT_TRUE(store->insert(r, &error)) << error.toStdString();

  std::optional<Record> byId = store->find(r.id, &error);
  ASSERT_TRUE(byId) << error.toStdString();
  expectSame(*byId, r);
  std::optional<Record> byPrefix = store->find(QStringLiteral("6f1c"), &error);
  ASSERT_TRUE(byPrefix) << error.toStdString();
  EXPECT_EQ(byPrefix->id, r.id);

  QSqlQuery q(store->database());
  ASSERT_TRUE(
      q.exec(QStringLiteral("SELECT started, ended, pass, failure, answer_median_ms, answer_max_ms FROM runs")));
  ASSERT_TRUE(q.next());
  EXPECT_EQ(q.value(0).toString(), QStringLiteral("2024-03-05T06:07:08.009Z"));
  EXPECT_EQ(q.value(1).toString(), QStringLiteral("2024-03-05T06:07:20.354Z"));
  EXPECT_EQ(q.value(2).toInt(), 0);
  EXPECT_EQ(q.value(3).toString(), QStringLiteral("no-answer"));
  EXPECT_EQ(q.value(4).toDouble(), 4.25);
  EXPECT_EQ(q.value(5).toDouble(), 7.5);
  if (server()) {
    // A server that stops answering mid-statement is not waited on for ever.
    ASSERT_TRUE(q.exec(QStringLiteral("SHOW statement_timeout")) && q.next());
    EXPECT_EQ(q.value(0).toString(), QStringLiteral("2min"));
  }
}

TEST_P(StoreTest, APrefixOfSeveralIdsIsAnErrorNamingTheCount) {
  OPEN_FRESH_OR_SKIP(store);
  QString error;
  for (const char* id : {"abc1", "abc2", "abd3"})
    ASSERT_TRUE(store->insert(sample(QString::fromLatin1(id), {}, 1, true, utc("2024-01-01T00:00:00.000Z")), &error))
        << error.toStdString();
  struct Case {
    const char* key;
    const char* found;  // null: an error
    const char* error;
  };
  for (const Case& c :
       {Case{"ab", nullptr, "3 stored runs' IDs start with ab: give more of the ID"},
        Case{"abc", nullptr, "2 stored runs' IDs start with abc: give more of the ID"}, Case{"abd", "abd3", ""},
        Case{"abc2", "abc2", ""}, Case{"zz", nullptr, "no stored run's ID starts with zz"},
        Case{"a%", nullptr, "no stored run's ID starts with a%"}, Case{"", nullptr, "no record ID given"}}) {
    SCOPED_TRACE(c.key);
    const std::optional<Record> r = store->find(QString::fromLatin1(c.key), &error);
    EXPECT_EQ(error, QString::fromLatin1(c.error));
    ASSERT_EQ(r.has_value(), c.found != nullptr);
    if (r) {
      EXPECT_EQ(r->id, QString::fromLatin1(c.found));
    }
  }
}

TEST_P(StoreTest, ListIsNewestFirstAndFiltersByEachField) {
  OPEN_FRESH_OR_SKIP(store);
  QString error;
  const std::vector<Record> records{
      sample("r1", "SN-1", 3, true, utc("2024-01-01T08:00:00.000Z")),
      sample("r2", "SN-2", 3, false, utc("2024-01-02T08:00:00.000Z")),
      sample("r3", "SN-1", 5, false, utc("2024-01-02T08:00:00.001Z")),
      sample("r4", "SN-1", 3, true, utc("2024-01-03T08:00:00.000Z")),
      // A tag that would match everything if it were pasted into the SQL.
      sample("r5", "' OR '1'='1", 5, true, utc("2023-12-31T23:59:59.999Z")),
  };
  for (const Record& r : records) ASSERT_TRUE(store->insert(r, &error)) << error.toStdString();

  const auto filter = [](auto&& set) {
    Filter f;
    set(f);
    return f;
  };
  struct Case {
    const char* name;
    Filter filter;
    QStringList want;
  };
  const std::vector<Case> cases{
      {"all", {}, {"r4", "r3", "r2", "r1", "r5"}},
      {"dut", filter([](Filter& f) { f.dut = "SN-1"; }), {"r4", "r3", "r1"}},
      {"dut quoted", filter([](Filter& f) { f.dut = "' OR '1'='1"; }), {"r5"}},
      {"since, inclusive", filter([&](Filter& f) { f.since = utc("2024-01-02T08:00:00.001Z"); }), {"r4", "r3"}},
      {"since in another zone",
       filter([&](Filter& f) {
         f.since = QDateTime::fromString(QStringLiteral("2024-01-02T17:00:00.000+09:00"), Qt::ISODateWithMs);
       }),
       {"r4", "r3", "r2"}},
      {"mode", filter([](Filter& f) { f.mode = 5; }), {"r3", "r5"}},
      {"passed", filter([](Filter& f) { f.pass = true; }), {"r4", "r1", "r5"}},
      {"failed", filter([](Filter& f) { f.pass = false; }), {"r3", "r2"}},
      {"limit", filter([](Filter& f) { f.limit = 2; }), {"r4", "r3"}},
      {"together",
       filter([](Filter& f) {
         f.dut = "SN-1";
         f.mode = 3;
         f.pass = true;
         f.limit = 1;
       }),
       {"r4"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<Record> got = store->list(c.filter, &error);
    EXPECT_TRUE(error.isEmpty()) << error.toStdString();
    EXPECT_EQ(ids(got), c.want);
  }
  const std::vector<Record> one = store->list(filter([](Filter& f) { f.dut = "SN-2"; }), &error);
  ASSERT_EQ(one.size(), 1u);
  expectSame(one.front(), records[1]);
}

TEST_P(StoreTest, TheSameRecordStoredTwiceStaysOne) {
  OPEN_FRESH_OR_SKIP(store);
  const Record first = sample("same-id", "SN-1", 3, true, utc("2024-01-01T08:00:00.000Z"));
  Record again = first;
  again.dut = QStringLiteral("SN-9");
  again.channels = {{1, false}, {2, true}};
  QString error;
  ASSERT_TRUE(store->insert(first, &error)) << error.toStdString();
  EXPECT_TRUE(store->insert(again, &error)) << error.toStdString();
  const std::vector<Record> all = store->list({}, &error);
  ASSERT_EQ(all.size(), 1u);
  expectSame(all.front(), first);
}

TEST_P(StoreTest, AFailedInsertIsReportedAndLeavesNoHalfRecord) {
  OPEN_FRESH_OR_SKIP(store);
  QSqlQuery q(store->database());
  ASSERT_TRUE(q.exec(QStringLiteral("DROP TABLE channels"))) << q.lastError().text().toStdString();
  QString error;
  EXPECT_FALSE(store->insert(sample("half", "SN-1", 3, true, utc("2024-01-01T08:00:00.000Z")), &error));
  EXPECT_TRUE(error.startsWith(QStringLiteral("cannot store record half: "))) << error.toStdString();
  ASSERT_TRUE(q.exec(QStringLiteral("SELECT COUNT(*) FROM runs")) && q.next());
  EXPECT_EQ(q.value(0).toInt(), 0);
  EXPECT_FALSE(store->insert(Record{}, &error));
  EXPECT_EQ(error, QStringLiteral("cannot store a record without an ID"));
}

TEST_P(StoreTest, PendingIsOldestFirstUntilMarkedForwarded) {
  OPEN_FRESH_OR_SKIP(store);
  QString error;
  for (const auto& [id, when] :
       {std::pair{"p2", "2024-01-02T00:00:00.000Z"}, std::pair{"p1", "2024-01-01T00:00:00.000Z"},
        std::pair{"p3", "2024-01-03T00:00:00.000Z"}})
    ASSERT_TRUE(store->insert(sample(id, "SN", 1, true, utc(when)), &error)) << error.toStdString();
  EXPECT_EQ(ids(store->pending(0, &error)), (QStringList{"p1", "p2", "p3"}));
  EXPECT_EQ(ids(store->pending(2, &error)), (QStringList{"p1", "p2"}));
  ASSERT_TRUE(store->markForwarded({"p1", "p3"}, &error)) << error.toStdString();
  const std::vector<Record> left = store->pending(10, &error);
  EXPECT_TRUE(error.isEmpty()) << error.toStdString();
  EXPECT_EQ(ids(left), QStringList{"p2"});
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left.front().channels, (QList<ChannelOutcome>{{1, true}, {7, false}}));
  EXPECT_TRUE(store->markForwarded({}, &error));
  EXPECT_EQ(store->list({}, &error).size(), 3u);
}

TEST_P(StoreTest, OpeningAVersion1StoreMigratesItAndKeepsItsRows) {
  const Location where = fresh();
  if (!skipReason_.isEmpty()) GTEST_SKIP() << skipReason_.toStdString();
  const QString indexCount =
      server() ? QStringLiteral("SELECT COUNT(*) FROM pg_indexes WHERE indexname = 'runs_dut'")
               : QStringLiteral("SELECT COUNT(*) FROM sqlite_master WHERE type = 'index' AND name = 'runs_dut'");
  const Record r = sample("old-1", "SN-OLD", 4, false, utc("2023-06-01T10:00:00.250Z"));
  {
    RawConnection raw(where);
    ASSERT_TRUE(raw.opened()) << raw.error().toStdString();
    QSqlDatabase db = raw.db();
    QString error;
    ASSERT_TRUE(migrate(db, 1, &error)) << error.toStdString();
    EXPECT_EQ(raw.value(QStringLiteral("SELECT version FROM schema_version")).toInt(), 1);
    EXPECT_EQ(raw.value(indexCount).toInt(), 0);
    const QString measured = QString::fromUtf8(QJsonDocument(measurementsJson(r.measured)).toJson());
    QSqlQuery q(db);
    ASSERT_TRUE(q.prepare(QStringLiteral(
        "INSERT INTO runs (id, station, dut, mode, port, options, started, ended, pass, failure, reason, "
        "measurements, journal) VALUES (?, 'bench-1', ?, 4, '/dev/ttyS0', ?, ?, ?, 0, 'no-answer', ?, ?, ?)")));
    for (const auto& [id, dut, json] :
         {std::tuple{r.id, r.dut, measured},
          std::tuple{QStringLiteral("old-2"), QStringLiteral("SN-OLD"), QStringLiteral("{}")},
          std::tuple{QStringLiteral("old-3"), QStringLiteral("SN-BAD"), QStringLiteral("not json")}}) {
      q.addBindValue(id);
      q.addBindValue(dut);
      q.addBindValue(QString::fromUtf8(QJsonDocument(r.options).toJson()));
      q.addBindValue(QStringLiteral("2023-06-01T10:00:00.250Z"));
      q.addBindValue(QStringLiteral("2023-06-01T10:00:12.595Z"));
      q.addBindValue(r.reason);
      q.addBindValue(json);
      q.addBindValue(r.journal);
      ASSERT_TRUE(q.exec()) << q.lastError().text().toStdString();
    }
    raw.exec(QStringLiteral("INSERT INTO channels (run_id, channel, ok) VALUES ('old-1', 1, 1), ('old-1', 7, 0)"));
  }
  QString error;
  std::unique_ptr<Store> store = Store::open(where, &error);
  ASSERT_TRUE(store) << error.toStdString();
  EXPECT_EQ(store->schemaVersion(), 2);

  RawConnection raw(where);
  EXPECT_EQ(raw.value(indexCount).toInt(), 1);
  EXPECT_EQ(raw.value(QStringLiteral("SELECT COUNT(*) FROM schema_version")).toInt(), 1);
  EXPECT_EQ(raw.value(QStringLiteral("SELECT answer_median_ms FROM runs WHERE id = 'old-1'")).toDouble(), 4.25);
  EXPECT_EQ(raw.value(QStringLiteral("SELECT answer_max_ms FROM runs WHERE id = 'old-1'")).toDouble(), 7.5);
  EXPECT_TRUE(raw.value(QStringLiteral("SELECT answer_max_ms FROM runs WHERE id = 'old-2'")).isNull());
  EXPECT_TRUE(raw.value(QStringLiteral("SELECT answer_max_ms FROM runs WHERE id = 'old-3'")).isNull());

  const std::optional<Record> old = store->find(QStringLiteral("old-1"), &error);
  ASSERT_TRUE(old) << error.toStdString();
  Record want = r;
  want.station = QStringLiteral("bench-1");
  expectSame(*old, want);
  // Rows from before the upgrade were never forwarded: a queue sends them on.
  EXPECT_EQ(ids(store->pending(0, &error)), (QStringList{"old-1", "old-2", "old-3"}));
  const std::optional<Record> bad = store->find(QStringLiteral("old-3"), &error);
  ASSERT_TRUE(bad) << error.toStdString();
  EXPECT_EQ(bad->measured.frames, 0);
}

TEST_P(StoreTest, TwoProgramsOpeningOneNewStoreAtOnceBothGetVersion2) {
  const Location where = fresh();
  if (!skipReason_.isEmpty()) GTEST_SKIP() << skipReason_.toStdString();
  // Each opener on a thread of its own, as two benches' programs would be;
  // several rounds, as the race is brief.
  for (int round = 0; round < 4; ++round) {
    Location each = where;
    if (!server())
      each.file = dir_.filePath(QStringLiteral("together-%1.sqlite").arg(round));
    else if (round > 0) {
      each = fresh();
      if (!skipReason_.isEmpty()) GTEST_SKIP() << skipReason_.toStdString();
    }
    std::atomic<int> ready{0};
    QString errors[2];
    int versions[2] = {0, 0};
    auto open = [&](int i) {
      ++ready;
      while (ready.load() < 2) std::this_thread::yield();
      std::unique_ptr<Store> s = Store::open(each, &errors[i]);
      if (s) versions[i] = s->schemaVersion();
    };
    std::thread a(open, 0), b(open, 1);
    a.join();
    b.join();
    for (int i = 0; i < 2; ++i) {
      EXPECT_EQ(versions[i], 2) << "round " << round << ": " << errors[i].toStdString();
      EXPECT_TRUE(errors[i].isEmpty()) << errors[i].toStdString();
    }
    RawConnection raw(each);
    EXPECT_EQ(raw.value(QStringLiteral("SELECT COUNT(*) FROM schema_version")).toInt(), 1);
  }
}

// Something that takes the connection and never answers.
class SilentListener {
 public:
  SilentListener() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);  // not handed on to a server the tests start
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && ::listen(fd_, 4) == 0 &&
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len) == 0)
      port_ = ntohs(a.sin_port);
  }
  ~SilentListener() { ::close(fd_); }
  int port() const { return port_; }

 private:
  int fd_ = -1;
  int port_ = 0;
};

TEST_P(StoreTest, AStoreThatCannotBeReachedIsAClearErrorInTime) {
  QString error;
  if (!server()) {
    QFile plain(dir_.filePath(QStringLiteral("plain")));
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();
    const Location under = Location::parse(plain.fileName() + QStringLiteral("/sub/results.sqlite"), &error);
    EXPECT_FALSE(Store::open(under, &error));
    EXPECT_EQ(error, QStringLiteral("cannot make the folder %1/sub for the results store").arg(plain.fileName()));
    Location folder;
    folder.file = dir_.path();
    EXPECT_FALSE(Store::open(folder, &error));
    EXPECT_EQ(error, QStringLiteral("results store %1 is a folder, not a file").arg(dir_.path()));
    return;
  }
  SilentListener silent;
  ASSERT_GT(silent.port(), 0);
  const Location where =
      Location::parse(QStringLiteral("postgresql://kestrel:secret@127.0.0.1:%1/results").arg(silent.port()), &error);
  ASSERT_TRUE(error.isEmpty()) << error.toStdString();
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(Store::open(where, &error, 1));
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_LT(took, std::chrono::seconds(4));
  EXPECT_TRUE(error.startsWith(
      QStringLiteral("cannot reach the results server postgresql://kestrel@127.0.0.1:%1/results: ").arg(silent.port())))
      << error.toStdString();
  EXPECT_FALSE(error.contains(QStringLiteral("secret")));
}

INSTANTIATE_TEST_SUITE_P(Engines, StoreTest, ::testing::Values(Engine::File, Engine::Server),
                         [](const auto& info) { return info.param == Engine::File ? "File" : "Server"; });

TEST(ServerHarness, RestartKeepsTheDataAndThePort) {
  PgServer pg;
  if (!pg.start()) GTEST_SKIP() << pg.reason().toStdString();
  ASSERT_TRUE(pg.createDatabase(QStringLiteral("restart"))) << pg.reason().toStdString();
  const int port = pg.port();
  QString error;
  const Location tcp = Location::parse(pg.url(QStringLiteral("restart")), &error);
  const Location socket = Location::parse(pg.socketUrl(QStringLiteral("restart")), &error);
  ASSERT_TRUE(error.isEmpty()) << error.toStdString();
  std::unique_ptr<Store> before = Store::open(tcp, &error);
  ASSERT_TRUE(before) << error.toStdString();
  ASSERT_TRUE(before->insert(sample("kept", "SN", 1, true, utc("2024-01-01T00:00:00.000Z")), &error));
  ASSERT_TRUE(pg.stop()) << pg.reason().toStdString();
  EXPECT_FALSE(pg.running());
  EXPECT_FALSE(Store::open(tcp, &error, 2));
  EXPECT_FALSE(error.isEmpty());
  ASSERT_TRUE(pg.start()) << pg.reason().toStdString();
  EXPECT_EQ(pg.port(), port);
  // A store opened before the restart has lost its connection: it says so,
  // and the record is not counted as stored.
  error.clear();
  EXPECT_FALSE(before->insert(sample("lost", "SN", 1, true, utc("2024-01-01T00:00:01.000Z")), &error));
  EXPECT_TRUE(error.startsWith(QStringLiteral("cannot begin a transaction: "))) << error.toStdString();
  before.reset();
  for (const Location& where : {tcp, socket}) {
    std::unique_ptr<Store> store = Store::open(where, &error);
    ASSERT_TRUE(store) << where.display().toStdString() << ": " << error.toStdString();
    EXPECT_TRUE(store->find(QStringLiteral("kept"), &error)) << error.toStdString();
    EXPECT_FALSE(store->find(QStringLiteral("lost"), &error));
  }
}

TEST(ResultRecord, EveryFailureHasItsOwnWordAndComesBack) {
  QStringList words;
  for (int f = int(Failure::None); f <= int(Failure::TooFewJudged); ++f) {
    const QString word = failureName(Failure(f));
    EXPECT_FALSE(words.contains(word)) << word.toStdString();
    words << word;
    EXPECT_EQ(failureFromName(word), Failure(f)) << word.toStdString();
  }
  EXPECT_EQ(words, (QStringList{"none", "refused", "no-answer", "port-lost", "board-lost", "bad-reply", "stopped",
                                "unfinished", "ng-channels", "answer-time", "naks", "busy-time", "too-few-judged"}));
  EXPECT_EQ(failureFromName(QStringLiteral("exploded")), Failure::Unfinished);
}

TEST(ResultRecord, MeasurementsComeBackExactlyThroughStoredText) {
  Measurements m = sample("m", {}, 1, true, {}).measured;
  m.otherAnswers = 2;
  m.answersBeyondKept = 17;
  m.answerMs.push_back(0.1 + 0.2);  // no short decimal form
  for (int outcome = int(RunOutcome::Complete); outcome <= int(RunOutcome::BadReply); ++outcome) {
    m.finished = RunFinished{RunOutcome(outcome), QStringLiteral("why %1").arg(outcome)};
    const QByteArray text = QJsonDocument(measurementsJson(m)).toJson(QJsonDocument::Compact);
    expectSameMeasurements(measurementsFromJson(QJsonDocument::fromJson(text).object()), m);
  }
  m.finished.reset();
  expectSameMeasurements(measurementsFromJson(measurementsJson(m)), m);
  const QJsonObject o = measurementsJson(m);
  EXPECT_EQ(o.value("answers").toObject().value("median").toDouble(), (1.125 + 4.25) / 2);
  EXPECT_EQ(o.value("answers").toObject().value("count").toInt(), 4);
}

TEST(ResultRecord, ABadStoredTextReadsAsNothingMeasured) {
  for (const char* text : {R"({"frames":"many","answerMs":{"a":1},"ngChannels":"7","finished":{"outcome":"boom"}})",
                           R"({"answerMs":["x",null,true],"finished":3})", "[]"}) {
    SCOPED_TRACE(text);
    const Measurements m = measurementsFromJson(QJsonDocument::fromJson(text).object());
    EXPECT_EQ(m.frames, 0);
    EXPECT_TRUE(m.ngChannels.isEmpty());
    EXPECT_FALSE(m.finished);
    for (const double v : m.answerMs) EXPECT_EQ(v, 0);
  }
}

TEST(ResultRecord, IdsAreFreshUuidsWithoutBraces) {
  const QString a = newRecordId(), b = newRecordId();
  EXPECT_NE(a, b);
  EXPECT_EQ(a.size(), 36);
  EXPECT_FALSE(a.contains(QLatin1Char('{')));
  qputenv("KESTREL_STATION", "line-3/bench-2");
  EXPECT_EQ(stationName(), QStringLiteral("line-3/bench-2"));
  qunsetenv("KESTREL_STATION");
  EXPECT_FALSE(stationName().isEmpty());
}

TEST(Location, ParsesFilesAndServerUrls) {
  struct Case {
    QString text;
    Location::Kind kind;
    QString display;
  };
  const QString cwd = QDir::currentPath();
  for (const Case& c : {
           Case{"/var/lib/kestrel/results.sqlite", Location::Kind::File, "/var/lib/kestrel/results.sqlite"},
           Case{"  runs/../results.sqlite ", Location::Kind::File, cwd + "/results.sqlite"},
           Case{"file:///tmp/line.sqlite", Location::Kind::File, "/tmp/line.sqlite"},
           Case{"postgresql://line:s%40cret@db.line.test:6543/results", Location::Kind::Server,
                "postgresql://line@db.line.test:6543/results"},
           Case{"postgres://line@127.0.0.1/results", Location::Kind::Server, "postgresql://line@127.0.0.1/results"},
           Case{"postgresql://line@%2Fvar%2Frun%2Fpostgresql/results", Location::Kind::Server,
                "postgresql://line@/results?host=/var/run/postgresql"},
           Case{"postgresql://line@%2Frun%2Fpg:5433/results", Location::Kind::Server,
                "postgresql://line@/results?host=/run/pg&port=5433"},
           Case{"postgresql://line@/results?host=/run/pg&port=5433", Location::Kind::Server,
                "postgresql://line@/results?host=/run/pg&port=5433"},
       }) {
    SCOPED_TRACE(c.text.toStdString());
    QString error = QStringLiteral("not cleared");
    const Location l = Location::parse(c.text, &error);
    EXPECT_EQ(error, QString());
    EXPECT_EQ(l.kind, c.kind);
    EXPECT_EQ(l.display(), c.display);
  }
  QString error;
  const Location withPassword = Location::parse("postgresql://line:s%40cret@db.line.test:6543/results", &error);
  EXPECT_EQ(withPassword.url.password(), QStringLiteral("s@cret"));
  const Location socket = Location::parse("postgresql://line@%2Fvar%2Frun%2Fpostgresql/results", &error);
  EXPECT_EQ(QUrlQuery(socket.url).queryItemValue("host"), QStringLiteral("/var/run/postgresql"));
}

TEST(Location, SaysWhatIsWrongWithAName) {
  QTemporaryDir dir;
  for (const auto& [text, want] : std::vector<std::pair<QString, QString>>{
           {"   ", "no results store given"},
           {"mysql://line@db/results", "results store mysql://line@db/results: give a file or a postgresql:// URL"},
           {"postgresql://line@db.line.test/",
            "results store postgresql://line@db.line.test/: no database named "
            "(postgresql://user@host/database)"},
           {"postgresql://line@/results",
            "results store postgresql://line@/results: no server host or socket folder given"},
           {"postgresql://line@db/results?sslmode=disable",
            "results store postgresql://line@db/results?sslmode=disable: unknown parameter \"sslmode\""},
           {"postgresql://line:s3cret@db/results?user=x",
            "results store postgresql://line@db/results?user=x: unknown parameter \"user\""},
           {"postgresql://line@db/results?host=/s&port=x",
            "results store postgresql://line@db/results?host=/s&port=x: the port must be a number from 1 to 65535"},
           {dir.path(), "results store " + dir.path() + " is a folder, not a file"},
       }) {
    SCOPED_TRACE(text.toStdString());
    QString error;
    Location::parse(text, &error);
    EXPECT_EQ(error, want);
  }
  QString error;
  Location::parse("postgresql://line:s3cret@db:99999/results", &error);
  EXPECT_EQ(error,
            "results store postgresql://line@db:99999/results: not a valid URL "
            "(Invalid port or port number out of range)");
}

class ChooseLocation : public ::testing::Test {
 protected:
  void TearDown() override { qunsetenv("KESTREL_RESULTS"); }
};

TEST_F(ChooseLocation, CommandLineThenEnvironmentThenSettingsThenTheDefault) {
  const QString fallback = qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/KestrelTester/results.sqlite");
  EXPECT_EQ(defaultResultsFile(), fallback);
  struct Case {
    const char* commandLine;
    const char* env;  // null: unset
    const char* settings;
    QString want;
  };
  for (const Case& c : {Case{"/cli.sqlite", "/env.sqlite", "/set.sqlite", "/cli.sqlite"},
                        Case{"", "/env.sqlite", "/set.sqlite", "/env.sqlite"},
                        Case{"  ", " postgresql://u@h/d ", "/set.sqlite", "postgresql://u@h/d"},
                        Case{"", nullptr, "/set.sqlite", "/set.sqlite"}, Case{"", "", "/set.sqlite", "/set.sqlite"},
                        Case{"", nullptr, " ", fallback}}) {
    SCOPED_TRACE(std::string(c.commandLine) + "|" + (c.env ? c.env : "unset") + "|" + c.settings);
    if (c.env)
      qputenv("KESTREL_RESULTS", c.env);
    else
      qunsetenv("KESTREL_RESULTS");
    EXPECT_EQ(chooseLocation(QString::fromLatin1(c.commandLine), QString::fromLatin1(c.settings)), c.want);
  }
}

}  // namespace
