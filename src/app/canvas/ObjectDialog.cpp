/*
 * Turns a request about a pane, tab or space into the words a dialog shows, and its confirmation
 * into a call on the canvas or the output watch. `of` and `confirmed` each switch on the request's
 * kind and keep no state between them, so the caller has to hand `confirmed` the same request the
 * dialog was built from, along with the field's text. A kind added to one switch needs its case in
 * the other.
 */
#include "app/canvas/ObjectDialog.hpp"

#include "app/canvas/CanvasController.hpp"
#include "app/fleet/Fleet.hpp"

namespace tolvan {

ObjectDialogFace ObjectDialogFace::of(const Fleet& fleet,
                                      const std::optional<ObjectRequest>& request) {
    ObjectDialogFace face;
    if (!request)
        return face;
    const PanexObject& object = request->object;
    // Worked out ahead of the switch because each case replaces the whole face: the braces copy
    // `face.text` into a new value before it is assigned, so the title survives as the field's
    // starting text. A watch starts with an empty field and needs no title.
    face.text = request->kind == ObjectRequest::Kind::watchOutput
                    ? std::string()
                    : CanvasController::title(fleet, object);
    switch (request->kind) {
    case ObjectRequest::Kind::rename: {
        const char* what = std::holds_alternative<PanexObjects::Space>(object.value) ? "space"
                           : std::holds_alternative<PanexObjects::Tab>(object.value) ? "tab"
                                                                                     : "pane";
        face = {"rename", std::string("Rename ") + what, "Name", "Rename", "", false, face.text};
        break;
    }
    case ObjectRequest::Kind::saveLayout:
        face = {"saveLayout",
                "Save Layout",
                "Name",
                "Save",
                "Saves how this tab's panes are arranged, to apply to any tab with as many panes.",
                false,
                face.text};
        break;
    case ObjectRequest::Kind::saveTemplate:
        face = {"saveTemplate",
                "Save Tab as Template",
                "Name",
                "Save",
                "Keeps this tab's panes, their folders, names, and what each runs, to open again "
                "as a new tab in any space.",
                false,
                face.text};
        break;
    case ObjectRequest::Kind::watchOutput:
        face = {"watchOutput",
                "Tell Me When It Prints",
                "Text",
                "Watch",
                "Alerts you on your computer, phone, and watch the next time this pane prints it. "
                "Your machine's tolvand keeps watching with the app closed.",
                false,
                ""};
        break;
    case ObjectRequest::Kind::close:
        // The question itself is the dialog's title; the blank placeholder leaves it without a
        // field, and this is the one kind marked destructive.
        face = {"close", CanvasController::closeConfirmation(fleet, object), "", "Close", "", true,
                ""};
        break;
    }
    return face;
}

void ObjectDialogFace::confirmed(
    Fleet& fleet, const ObjectRequest& request, const std::string& text,
    const std::function<void(const AgentRef&, const std::string&)>& watch) {
    CanvasController canvas(fleet);
    // Null when the object is of another kind, which is what turns a layout or template save asked
    // of a pane or space into a no-op.
    const auto* tab = std::get_if<PanexObjects::Tab>(&request.object.value);
    const auto* pane = std::get_if<PanexObjects::Pane>(&request.object.value);
    switch (request.kind) {
    case ObjectRequest::Kind::rename:
        canvas.rename(request.object, text);
        break;
    case ObjectRequest::Kind::saveLayout:
        if (tab)
            canvas.saveLayout(tab->machine, tab->id, text);
        break;
    case ObjectRequest::Kind::saveTemplate:
        if (tab)
            canvas.saveTemplate(tab->machine, tab->id, text);
        break;
    case ObjectRequest::Kind::watchOutput:
        // Blank text too: the watch itself says there is nothing to watch for.
        if (pane && watch)
            watch(pane->ref, text);
        break;
    case ObjectRequest::Kind::close:
        canvas.close(request.object);
        break;
    }
}

} // namespace tolvan
