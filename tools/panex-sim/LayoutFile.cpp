/*
 * Loads the start-up scene and opens it in the model, in two steps. readLayoutFile parses the
 * JSON, checks that "workspaces" is an array and returns a copy with the placeholders of every
 * string value replaced. openLayout takes that copy and creates the workspaces and their tabs
 * under the model's lock. It relies on the check made by the first step, so a layout from
 * elsewhere must meet the same condition.
 */
#include "LayoutFile.hpp"

#include "SimError.hpp"

#include <climits>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace panexsim {

namespace {

// Works in one pass from left to right and does not scan inserted text again, so a variable whose
// value contains "{self}" keeps it literally. A "${" with no closing brace after it is copied as
// plain text.
std::string expand(const std::string& text, const std::string& self, const std::string& dir) {
    std::string out;
    for (std::size_t i = 0; i < text.size();) {
        if (text.compare(i, 6, "{self}") == 0) {
            out += self;
            i += 6;
        } else if (text.compare(i, 12, "{layout_dir}") == 0) {
            out += dir;
            i += 12;
        } else if (text.compare(i, 2, "${") == 0 && text.find('}', i) != std::string::npos) {
            auto close = text.find('}', i);
            std::string name = text.substr(i + 2, close - i - 2);
            const char* value = std::getenv(name.c_str());
            out += value ? value : "";
            i = close + 1;
        } else {
            out += text[i++];
        }
    }
    return out;
}

// Rebuilds arrays and objects recursively and expands their string values. Object keys, numbers,
// booleans and nulls come through unchanged.
PanexJSON expandAll(const PanexJSON& value, const std::string& self, const std::string& dir) {
    if (const panex::PanexString* s = value.asString())
        return expand(s->str(), self, dir);
    if (const auto* a = value.asArray()) {
        PanexJSON::Array out;
        for (const auto& e : *a)
            out.push_back(expandAll(e, self, dir));
        return out;
    }
    if (const auto* o = value.asObject()) {
        PanexJSON::Object out;
        for (const auto& [k, v] : *o)
            out[k] = expandAll(v, self, dir);
        return out;
    }
    return value;
}

} // namespace

PanexJSON readLayoutFile(const std::string& path, const std::string& selfPath) {
    std::ifstream in(path);
    if (!in)
        throw SimError("invalid_layout", "cannot read layout file " + path);
    std::stringstream text;
    text << in.rdbuf();
    PanexJSON layout;
    try {
        layout = PanexJSON::parse(text.str());
    } catch (const std::exception& e) {
        throw SimError("invalid_layout", "layout file " + path + " is not JSON: " + e.what());
    }
    // Programs start in their own folders, so the layout's folder is given to them absolute.
    char resolved[PATH_MAX];
    // When realpath fails, the path is used as it was given, so the folder may then be relative.
    std::string absolute = realpath(path.c_str(), resolved) ? resolved : path;
    // For "/srv/a.json" the folder is "/srv". For a file directly under the root it is empty, so
    // "{layout_dir}/x" still becomes "/x".
    std::string dir =
        absolute.rfind('/') == std::string::npos ? "." : absolute.substr(0, absolute.rfind('/'));
    const PanexJSON* workspaces = layout.member("workspaces");
    if (!workspaces || !workspaces->asArray())
        throw SimError("invalid_layout", "layout file " + path + " needs a \"workspaces\" array");
    return expandAll(layout, selfPath, dir);
}

void openLayout(Model& model, const PanexJSON& layout) {
    std::lock_guard lock(model.mutex);
    const Workspace* focus = nullptr;
    for (const auto& wsJSON : *layout.member("workspaces")->asArray()) {
        if (!wsJSON.asObject())
            throw SimError("invalid_layout", "a workspace must be an object");
        // A missing key and a value that is not a string both give nullopt, so a label of the
        // wrong type counts as no label.
        auto str = [&](const PanexJSON& o, const char* key) -> std::optional<std::string> {
            const PanexJSON* v = o.member(key);
            return v && v->asString() ? std::optional<std::string>(*v->asString()) : std::nullopt;
        };
        std::map<std::string, std::string> env;
        if (const PanexJSON* e = wsJSON.member("env"); e && e->asObject()) {
            for (const auto& [k, v] : *e->asObject()) {
                if (v.asString())
                    env[k] = *v.asString();
            }
        }
        const PanexJSON* tabs = wsJSON.member("tabs");
        if (!tabs || !tabs->asArray() || tabs->asArray()->empty())
            throw SimError("invalid_layout", "each workspace needs a non-empty \"tabs\" array");
        const auto& tabList = *tabs->asArray();
        auto rootOf = [](const PanexJSON& tab) -> const PanexJSON* {
            const PanexJSON* root = tab.member("root");
            if (!root)
                throw SimError("invalid_layout", "each tab needs a \"root\" layout node");
            return root;
        };
        // The first tab is created together with its workspace, which is why the loop below starts
        // at index 1.
        Workspace& ws =
            model.createWorkspace(str(wsJSON, "label"), str(wsJSON, "cwd").value_or(""), env, false,
                                  nullptr, rootOf(tabList[0]), str(tabList[0], "label"));
        for (std::size_t i = 1; i < tabList.size(); ++i) {
            model.createTab(ws, str(tabList[i], "label"), PaneStart{}, false, rootOf(tabList[i]));
        }
        const PanexJSON* f = wsJSON.member("focus");
        if (f && f->asBool() && *f->asBool())
            focus = &ws;
    }
    // Focus moves once, after all workspaces exist; if several ask for it, the last one wins. The
    // cast is legal because the pointer came from a non-const reference.
    if (focus)
        model.focusWorkspace(const_cast<Workspace&>(*focus));
}

} // namespace panexsim
