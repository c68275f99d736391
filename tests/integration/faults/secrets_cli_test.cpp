// The PIN never leaves the devices: changing and removing it through the command line, in text
// and JSON, succeeding and failing, writes it to no output and to no file of a private home.
#include "ChildProcess.h"
#include "FaultWorld.h"
#include "SecretScan.h"

namespace {

using namespace faulttest;
using namespace qortest;

struct TPinStep {
    const char* Name;
    std::vector<std::string> Args;
    std::string Input; // standard input ("pin change -" reads the PIN there)
    std::function<void(qorsim::World&)> Before; // a fault for this step
    int Status;
    const char* PinAfter; // on both devices
};

class SecretsCli : public FaultWorld {
protected:
    TChildRun Cli(const std::vector<std::string>& args, const std::string& input) {
        std::vector<std::string> argv{QORKIV_CLI};
        argv.insert(argv.end(), args.begin(), args.end());
        return RunProgram(argv, input, Home.Environment());
    }
    TPrivateHome Home;
};

TEST_F(SecretsCli, NoOutputAndNoFileEverHoldsAPin) {
    for (const char* id : {qorsim::DongleId, "unit1"}) {
        ASSERT_TRUE(World.setPin(id, "Qx7w"));
        ASSERT_TRUE(World.save(id));
    }
    auto silent = [](const char* id) {
        return [id](qorsim::World& w) { w.injectFault(id, {qorsim::Fault::Silence, 0, -1}); };
    };
    const std::vector<TPinStep> steps = {
        {"change", {"pin", "change", "Zt45"}, "", nullptr, 0, "Zt45"},
        {"change json from input", {"pin", "change", "-", "--json"}, "Ab34\n", nullptr, 0, "Ab34"},
        // Three characters: refused by the remote device, nothing changes.
        {"short", {"pin", "change", "Kq8"}, "", nullptr, 1, "Ab34"},
        {"short json", {"pin", "change", "-", "--json"}, "Kq8\n", nullptr, 1, "Ab34"},
        // The dongle does not answer: it is not even found.
        {"dongle silent", {"pin", "remove"}, "", silent(qorsim::DongleId), 3, "Ab34"},
        {"not a pin", {"pin", "change", "Jx5!"}, "", nullptr, 2, "Ab34"},
        {"not a pin json", {"pin", "change", "-", "--json"}, "Jx5!\n", nullptr, 2, "Ab34"},
        {"remove json", {"pin", "remove", "--json"}, "", nullptr, 0, qorsim::NoPin},
    };
    const std::vector<std::string> pins = {"Qx7w", "Zt45", "Ab34", "Kq8", "Jx5"};
    for (const TPinStep& step : steps) {
        SCOPED_TRACE(step.Name);
        if (step.Before) step.Before(World);
        const TChildRun run = Cli(step.Args, step.Input);
        World.clearFaults(qorsim::DongleId);
        World.clearFaults("unit1");
        EXPECT_EQ(run.Status, step.Status) << run.Err;
        EXPECT_FALSE(TPrivateHome::Holds(run.Out, pins)) << "standard output holds a PIN";
        EXPECT_FALSE(TPrivateHome::Holds(run.Err, pins)) << "standard error holds a PIN";
        EXPECT_TRUE(World.dongle().saved.pin == step.PinAfter);
        EXPECT_TRUE(World.device("unit1")->saved.pin == step.PinAfter);
    }
    EXPECT_EQ(Home.FilesHolding(pins), std::vector<std::string>{});
}

} // namespace
