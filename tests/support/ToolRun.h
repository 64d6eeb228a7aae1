#pragma once

#include <QByteArray>
#include <QProcess>
#include <QStringList>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace vm430 {

// Short restarts of a simulated module keep an update's waits small; the tool polls, so it
// does not care.
inline const QStringList kQuickRestart = {QStringLiteral("--restart-ms"), QStringLiteral("200")};

// The lines of a --json run, each parsed; a Windows program ends its lines with CR LF.
inline std::vector<nlohmann::json> JsonLines(const QByteArray& text) {
    std::vector<nlohmann::json> lines;
    for (const QByteArray& line : text.split('\n')) {
        const QByteArray trimmed = line.trimmed();
        if (!trimmed.isEmpty()) {
            lines.push_back(nlohmann::json::parse(trimmed.toStdString()));
        }
    }
    return lines;
}

// What one run of vm430-qa7 gave: its exit status, what it said, and its --json events.
struct ToolRun {
    using Json = nlohmann::json;

    int exitCode = -1;
    QByteArray out;
    QByteArray err;
    std::vector<Json> events;

    std::vector<Json> Of(const char* kind) const {
        std::vector<Json> found;
        for (const Json& event : events) {
            if (event.value("event", "") == kind) {
                found.push_back(event);
            }
        }
        return found;
    }
    Json ResultOn(int port) const {
        for (const Json& result : Of("result")) {
            if (result["port"] == port) {
                return result;
            }
        }
        return Json::object();
    }
    // Each result's port with its outcome: ok, or the error's name.
    std::map<int, std::string> Outcomes() const {
        std::map<int, std::string> outcomes;
        for (const Json& result : Of("result")) {
            outcomes[result["port"].get<int>()] =
                result.value("ok", false) ? "ok" : result.value("error", "?");
        }
        return outcomes;
    }
    std::string Said() const {
        return "stdout:\n" + out.toStdString() + "stderr:\n" + err.toStdString();
    }
};

// Runs program with arguments to its end (killed after timeoutMs); json: its standard output is
// JSON Lines.
inline ToolRun RunTool(const QString& program, const QStringList& arguments, bool json,
                       int timeoutMs) {
    QProcess tool;
    tool.start(program, arguments);
    ToolRun run;
    if (!tool.waitForStarted(5000) || !tool.waitForFinished(timeoutMs)) {
        tool.kill();
        tool.waitForFinished(5000);
        return run;
    }
    run.exitCode = tool.exitStatus() == QProcess::NormalExit ? tool.exitCode() : -1;
    run.out = tool.readAllStandardOutput();
    run.err = tool.readAllStandardError();
    if (json) {
        run.events = JsonLines(run.out);
    }
    return run;
}

}  // namespace vm430
