// The commands on a server of device databases that goes away, or was never there.
#include "tests/integration/Stimhost.h"
#include "tests/support/PostgresCluster.h"
#include "tests/support/TestDatabase.h"

#include <QElapsedTimer>
#include <QUrl>

#include <gmock/gmock.h>

using testing::AllOf;
using testing::HasSubstr;
using testing::Not;

namespace {

constexpr char s_rig[] = QS_SOURCE "/examples/rigs/beampaths.json";

class CommandsOnServer : public StimhostTest, public testing::WithParamInterface<EDatabaseKind>
{
protected:
    void SetUp() override
    {
        StimhostTest::SetUp();
        const QsStandalone::SDeviceDatabaseSetup setup = m_cluster.NewDatabase();
        const auto encoded = [](const std::string& text)
        { return QUrl::toPercentEncoding(QString::fromStdString(text)).toStdString(); };
        m_environment = {"QS_DATABASE=postgresql://" + encoded(setup.user) + ":" + encoded(setup.password) + "@" +
                         setup.host + ":" + std::to_string(setup.port) + "/" + setup.database};
        const SOutcome imported = Stimhost({"rig", "import", s_rig}, m_environment);
        ASSERT_EQ(0, imported.exitCode) << imported.err;
    }

    CPostgresCluster m_cluster{CPostgresCluster::EListen::Loopback};
    std::vector<std::string> m_environment; // names the database, with its password
};

std::vector<EDatabaseKind> Servers()
{
    return IsPostgresInstalled() ? std::vector<EDatabaseKind>{EDatabaseKind::PostgreSql} : std::vector<EDatabaseKind>();
}

std::string KindOfTest(const testing::TestParamInfo<EDatabaseKind>& info)
{
    return DatabaseKindName(info.param);
}

} // namespace

GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(CommandsOnServer);
INSTANTIATE_TEST_SUITE_P(On, CommandsOnServer, testing::ValuesIn(Servers()), KindOfTest);

using CommandsWithoutServer = StimhostTest;

TEST_F(CommandsWithoutServer, NameWhereItIsNotAndKeepThePassword)
{
    const SOutcome wrong = Stimhost({"rig", "export"}, {"QS_DATABASE=postgresql://user:secret@127.0.0.1:1/none"});
    EXPECT_EQ(2, wrong.exitCode);
    EXPECT_THAT(wrong.err, AllOf(HasSubstr("127.0.0.1"), Not(HasSubstr("secret"))));
}

TEST_P(CommandsOnServer, FailWithOneLineWhileItIsAwayAndWorkWhenItIsBack)
{
    const SOutcome before = Stimhost({"beampaths", "--json"}, m_environment);
    ASSERT_EQ(0, before.exitCode) << before.err;
    EXPECT_THAT(before.out, Not(HasSubstr("s3cret")));

    m_cluster.Stop();
    for (const std::vector<std::string>& command : {std::vector<std::string>{"beampaths"},
                                                    {"oc", "set", "Bleach:x"},
                                                    {"stimulate", "--oc", "Bleach:x"},
                                                    {"rig", "check"},
                                                    {"rig", "export"}})
    {
        const SOutcome away = Stimhost(command, m_environment);
        EXPECT_EQ(2, away.exitCode) << command[0];
        EXPECT_EQ(1u, LineCount(away.err)) << away.err;
        EXPECT_THAT(away.err, AllOf(HasSubstr("127.0.0.1"), Not(HasSubstr("s3cret"))));
    }

    m_cluster.Start();
    EXPECT_EQ(before.out, Stimhost({"beampaths", "--json"}, m_environment).out);
}

TEST_P(CommandsOnServer, EndAPhaseThatRunsDarkWhenItGoesAwayAndSayWhatIsNotSaved)
{
    QProcess process;
    ASSERT_NO_FATAL_FAILURE(
        Start(process, {"stimulate", "--oc", "Bleach:x", "--duration", "1500", "--report", Path("r.json"), "--verbose"},
              m_environment));
    QByteArray err;
    QElapsedTimer timer;
    timer.start();
    while (!err.contains("StimulationBeginAsync: Windows Threadpool thread") && timer.elapsed() < 30000)
    {
        process.waitForReadyRead(100);
        err += process.readAllStandardError();
    }
    m_cluster.Stop();
    ASSERT_TRUE(process.waitForFinished(60000));
    err += process.readAllStandardError();
    EXPECT_EQ(QProcess::NormalExit, process.exitStatus());
    EXPECT_EQ(0, process.exitCode()) << err.toStdString();
    EXPECT_TRUE(err.contains("stimhost: not saved: ")) << err.toStdString();
    EXPECT_FALSE(err.contains("s3cret"));
    const rapidjson::Document report = ParsedJson(ReadWhole(Path("r.json")));
    EXPECT_TRUE(report["phases"][0]["succeeded"].GetBool());
    EXPECT_EQ(3u, report["phases"][0]["measured"].Size());
    EXPECT_EQ(0u, report["lightOnAtEnd"].Size());
}
