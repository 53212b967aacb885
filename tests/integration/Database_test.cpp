// The commands that make, fill, write out and check device databases.
#include "tests/integration/Stimhost.h"

#include <QFile>

#include <gmock/gmock.h>

using testing::AllOf;
using testing::HasSubstr;
using testing::Not;

using DatabaseCommands = StimhostTest;

namespace {

// Of a file of content with these members.
std::string Content(const std::string& members)
{
    return "{\"format\": \"stimulation-database\", \"version\": 1,\n\"deviceDatabase\": {" + members + "}}\n";
}

} // namespace

TEST_F(DatabaseCommands, IsMadeEmptyAndOnlyOnce)
{
    const std::string database = "sqlite:" + Path("new.sqlite");
    const SOutcome made = Stimhost({"rig", "init", "--database", database, "--json"});
    ASSERT_EQ(0, made.exitCode) << made.err;
    EXPECT_EQ(database, ParsedJson(made.out)["database"].GetString());
    const rapidjson::Document content =
        ParsedJson(Stimhost({"rig", "export", "--database", database}).out)["deviceDatabase"].IsObject()
            ? ParsedJson(Stimhost({"rig", "export", "--database", database}).out)
            : rapidjson::Document();
    ASSERT_TRUE(content.IsObject());
    EXPECT_EQ(0u, content["deviceDatabase"]["beampaths"].Size());

    const SOutcome again = Stimhost({"rig", "init", "--database", database});
    EXPECT_EQ(2, again.exitCode);
    EXPECT_EQ(1u, LineCount(again.err)) << again.err;
    EXPECT_THAT(again.err, HasSubstr(database));
}

TEST_F(DatabaseCommands, ImportedWrittenOutAndImportedAgainIsTheSame)
{
    const std::string first = BeampathDatabase();
    const std::string second = "sqlite:" + Path("second.sqlite");
    const std::string file = Path("export.json");
    ASSERT_EQ(0, Stimhost({"rig", "export", file, "--database", first}).exitCode);
    const SOutcome imported = Stimhost({"rig", "import", file, "--database", second});
    ASSERT_EQ(0, imported.exitCode) << imported.err;
    const SOutcome printed = Stimhost({"rig", "export", "--database", second});
    EXPECT_EQ(0, printed.exitCode) << printed.err;
    EXPECT_EQ(ReadWhole(file), printed.out);
    // The database ids that the rig gives its own devices are among it: 11 and 12 of shutters, 31 to 33 of others.
    const rapidjson::Document content = ParsedJson(printed.out);
    EXPECT_EQ(5u, content["deviceDatabase"]["logicalIds"].Size());
    EXPECT_EQ(10u, content["deviceDatabase"]["beampaths"].Size());
    // A second time over the first export.
    EXPECT_EQ(0, Stimhost({"rig", "export", file, "--database", second}).exitCode);
}

TEST_F(DatabaseCommands, IsNotWrittenOverAFileThatIsNoExport)
{
    const std::string database = BeampathDatabase();
    for (const std::string& file : {BeampathRig(), File("notes.txt", "mine"), File("broken.json", "{")})
    {
        const std::string before = ReadWhole(file);
        const SOutcome outcome = Stimhost({"rig", "export", file, "--database", database});
        EXPECT_EQ(2, outcome.exitCode) << file;
        EXPECT_EQ(1u, LineCount(outcome.err)) << outcome.err;
        EXPECT_THAT(outcome.err, HasSubstr(file + ": "));
        EXPECT_EQ(before, ReadWhole(file));
    }
    const SOutcome unwritable = Stimhost({"rig", "export", Path("no/such/folder.json"), "--database", database});
    EXPECT_EQ(2, unwritable.exitCode);
    EXPECT_EQ(1u, LineCount(unwritable.err)) << unwritable.err;
}

TEST_F(DatabaseCommands, DoesNotTakeWhatContradictsItself)
{
    const std::string database = BeampathDatabase();
    const std::string before = Stimhost({"rig", "export", "--database", database}).out;
    const std::string file = File("wrong.json", Content(R"("setups": [{"id": 1, "name": "s"}],
        "beampaths": [{"id": 1, "setup": 1, "name": "A", "merged": [7]}, {"id": 2, "setup": 9, "name": "B"}])"));
    const SOutcome outcome = Stimhost({"rig", "import", file, "--database", database});
    EXPECT_EQ(2, outcome.exitCode);
    EXPECT_EQ(2u, LineCount(outcome.err)) << outcome.err;
    EXPECT_THAT(outcome.err, AllOf(HasSubstr(file + ": "), HasSubstr("beampath 1"), HasSubstr("7"),
                                   HasSubstr("beampath 2"), HasSubstr("9")));
    EXPECT_EQ(before, Stimhost({"rig", "export", "--database", database}).out);
}

TEST_F(DatabaseCommands, CheckNamesContradictionsOfFilesAndOfTheDatabase)
{
    const std::string database = BeampathDatabase();
    const SOutcome good = Stimhost({"rig", "check", BeampathRig(), "--database", database, "--json"});
    EXPECT_EQ(0, good.exitCode) << good.err;
    const rapidjson::Document json = ParsedJson(good.out);
    EXPECT_TRUE(json["rigs"][0]["valid"].GetBool());
    EXPECT_EQ(0u, json["rigs"][0]["contradictions"].Size());
    EXPECT_TRUE(json["database"]["valid"].GetBool());
    EXPECT_EQ(database, json["database"]["file"].GetString());

    const std::string content = File("content.json", Content(R"("setups": [{"id": 1, "name": "s"}],
        "beampaths": [{"id": 3, "setup": 1, "name": "A", "merged": [77]}])"));
    const SOutcome wrong = Stimhost({"rig", "check", content});
    EXPECT_EQ(2, wrong.exitCode);
    EXPECT_EQ(1u, LineCount(wrong.err)) << wrong.err;
    EXPECT_THAT(wrong.err, AllOf(HasSubstr(content + ": "), HasSubstr("77")));

    // The database has beampaths with devices that this rig does not drive.
    const SOutcome undriven = Stimhost({"rig", "check", ShutterRig(), "--database", database});
    EXPECT_EQ(2, undriven.exitCode);
    EXPECT_THAT(undriven.err, HasSubstr(database + ": "));
}

TEST_F(DatabaseCommands, OfARigThatContradictsItselfIsRefusedWithOneLine)
{
    std::string text = ReadWhole(BeampathRig());
    const std::string list = "[11, 12, 14]";
    const std::size_t at = text.find(list);
    ASSERT_NE(std::string::npos, at);
    text.replace(at, list.size(), "[11, 12, 99]");
    const std::string rig = File("wrong.json", text);
    for (const std::vector<std::string>& command :
         {std::vector<std::string>{"rig", "check", rig}, {"beampaths", "--rig", rig}, {"list", "--rig", rig}})
    {
        const SOutcome outcome = Stimhost(command);
        EXPECT_EQ(2, outcome.exitCode) << command[0];
        EXPECT_EQ(1u, LineCount(outcome.err)) << outcome.err;
        EXPECT_THAT(outcome.err, AllOf(HasSubstr(rig), HasSubstr("beampath 1"), HasSubstr("99")));
    }
}

TEST_F(DatabaseCommands, BadInputGetsOneLineAndExitCodeTwo)
{
    const std::string database = BeampathDatabase();
    const std::string none = "sqlite:" + Path("none.sqlite");
    const std::string rig = BeampathRig();
    const std::vector<std::vector<std::string>> bad = {
        {"rig", "init"},
        {"rig", "check"},
        {"rig", "import", rig},
        {"rig", "export"},
        {"rig", "init", "--database", ""},
        {"rig", "init", "--database", "devices.sqlite"},
        {"rig", "init", "--database", "sqlite:" + Path("no/such/folder/a.sqlite")},
        {"rig", "import", Path("none.json"), "--database", database},
        {"rig", "import", ShutterRig(), "--database", database},
        {"rig", "import", File("broken.json", "{"), "--database", database},
        {"rig", "export", "--database", none},
        {"rig", "check", "--database", none},
        {"beampaths", "--rig", rig, "--database", none},
        {"beampaths", "--rig", rig, "--database", "sqlite:" + rig},
        {"beampaths", "--rig", rig, "--database", "postgresql://user:secret@127.0.0.1:1/none"},
        {"beampaths", "--rig", rig, "--setup", "9"},
        {"beampaths", "--rig", rig, "--setup", "0"},
        {"beampaths", "--rig", rig, "--hw-config", "9"},
        {"beampaths", "--rig", rig, "--user", "9"},
        {"beampaths", "--rig", rig, "--user", "x"},
        {"list", "--rig", ShutterRig(), "--setup", "1"}};
    for (const std::vector<std::string>& arguments : bad)
    {
        const SOutcome outcome = Stimhost(arguments);
        const std::string all = arguments[0] + " " + arguments[1] + " " + arguments.back();
        EXPECT_EQ(2, outcome.exitCode) << all;
        EXPECT_EQ(1u, LineCount(outcome.err)) << all << ": " << outcome.err;
        EXPECT_EQ("", outcome.out) << all;
        EXPECT_THAT(outcome.err, Not(HasSubstr("secret")));
    }
    // What only asks makes no database.
    EXPECT_FALSE(QFile::exists(QString::fromStdString(Path("none.sqlite"))));
}

TEST_F(DatabaseCommands, StandsInTheEnvironmentSoThatAPasswordNeedNotStandOnTheCommandLine)
{
    const std::string database = BeampathDatabase();
    const SOutcome outcome = Stimhost({"beampaths", "--rig", BeampathRig(), "--json"}, {"QS_DATABASE=" + database});
    ASSERT_EQ(0, outcome.exitCode) << outcome.err;
    EXPECT_EQ(database, ParsedJson(outcome.out)["database"].GetString());
    const SOutcome wrong = Stimhost({"rig", "export"}, {"QS_DATABASE=postgresql://user:secret@127.0.0.1:1/none"});
    EXPECT_EQ(2, wrong.exitCode);
    EXPECT_EQ(1u, LineCount(wrong.err)) << wrong.err;
    EXPECT_THAT(wrong.err, Not(HasSubstr("secret")));
}

TEST_F(DatabaseCommands, NamesWhatARigHasAndADatabaseDoesNotUse)
{
    const std::string database = BeampathDatabase();
    const SOutcome outcome = Stimhost({"list", "--rig", QS_SOURCE "/examples/rigs/demo.json", "--database", database});
    EXPECT_EQ(0, outcome.exitCode) << outcome.err;
    EXPECT_THAT(outcome.err,
                AllOf(HasSubstr("CQsSimPatternDevice"), HasSubstr("CQsSimConfocalDevice"), HasSubstr("shutter 2")));
    EXPECT_EQ(3u, LineCount(outcome.err)) << outcome.err;
}
