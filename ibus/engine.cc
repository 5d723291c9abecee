#include "engine.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <new>
#include <vector>

#include "paths.h"
#include "settings.h"
#include "timing.h"
#include "transliterator.h"

namespace tesro_ibus {
namespace {

// Longer than any word: a key held down stops growing the word here, so a
// lookup stays cheap.
constexpr size_t kMaxWordLength = 128;

// Keys pressed with these pass through: they are the application's shortcuts.
constexpr guint kShortcutModifiers =
    IBUS_CONTROL_MASK | IBUS_MOD1_MASK | IBUS_MOD4_MASK | IBUS_SUPER_MASK | IBUS_HYPER_MASK | IBUS_META_MASK;

bool is_ascii_letter(gunichar character) {
    return character < 0x80 && g_ascii_isalpha(static_cast<gchar>(character));
}

bool is_modifier_key(guint keyval) {
    return (keyval >= IBUS_KEY_Shift_L && keyval <= IBUS_KEY_Hyper_R) ||
           (keyval >= IBUS_KEY_ISO_Lock && keyval <= IBUS_KEY_ISO_Level5_Lock) ||
           keyval == IBUS_KEY_Mode_switch || keyval == IBUS_KEY_Num_Lock;
}

int selection_digit(guint keyval) {
    if (keyval >= IBUS_KEY_1 && keyval <= IBUS_KEY_9) return static_cast<int>(keyval - IBUS_KEY_0);
    if (keyval >= IBUS_KEY_KP_1 && keyval <= IBUS_KEY_KP_9) return static_cast<int>(keyval - IBUS_KEY_KP_0);
    return 0;
}

std::string utf8_of(gunichar character) {
    char buffer[8];
    int length = g_unichar_to_utf8(character, buffer);
    return std::string(buffer, static_cast<size_t>(length));
}

// Ctrl+Shift+Space switches between composing words and typing Latin
// letters straight into the application, without changing engines.
bool is_direct_typing_toggle(guint keyval, guint state) {
    return keyval == IBUS_KEY_space && (state & IBUS_CONTROL_MASK) && (state & IBUS_SHIFT_MASK) &&
           !(state & (IBUS_MOD1_MASK | IBUS_MOD4_MASK | IBUS_SUPER_MASK));
}

IBusOrientation ibus_orientation(Orientation orientation) {
    switch (orientation) {
    case Orientation::Vertical: return IBUS_ORIENTATION_VERTICAL;
    case Orientation::Horizontal: return IBUS_ORIENTATION_HORIZONTAL;
    default: return IBUS_ORIENTATION_SYSTEM;
    }
}

// Names of the panel-menu properties. A radio item is "<key>.<value>" of the
// settings file.
constexpr const char *kDirectProperty = "direct";
constexpr const char *kLearnProperty = "learn";
constexpr const char *kSetupProperty = "setup";
constexpr const char *kPreeditChoices[] = {"script", "latin"};
constexpr const char *kOrientationChoices[] = {"system", "vertical", "horizontal"};
constexpr const char *kPageSizeChoices[] = {"5", "7", "9"};

IBusProperty *new_property(const std::string &key, IBusPropType type, const char *label, bool checked,
                           IBusPropList *submenu = nullptr) {
    return ibus_property_new(key.c_str(), type, ibus_text_new_from_string(label), nullptr, nullptr, TRUE, TRUE,
                             checked ? PROP_STATE_CHECKED : PROP_STATE_UNCHECKED, submenu);
}

// The word being typed through one engine (IBus moves an engine between
// input contexts as the focus moves): the Latin text, its candidates and the
// lookup table that shows them. Everything it shows goes through its engine.
class Composer {
public:
    Composer(IBusEngine *engine, std::shared_ptr<Transliterator> transliterator)
        : engine_(engine),
          table_(IBUS_LOOKUP_TABLE(g_object_ref_sink(ibus_lookup_table_new(kMaxPageSize, 0, TRUE, FALSE)))),
          transliterator_(std::move(transliterator)) {
        apply(load_settings());
    }

    ~Composer() {
        if (properties_) g_object_unref(properties_);
        g_object_unref(table_);
    }
    Composer(const Composer &) = delete;
    Composer &operator=(const Composer &) = delete;

    // True when the key was used; false passes it on to the application.
    bool process_key(guint keyval, guint state) {
        if (state & IBUS_RELEASE_MASK) return false;
        if (is_direct_typing_toggle(keyval, state)) {
            toggle_direct_typing();
            return true;
        }
        if (state & kShortcutModifiers) return false;
        if (passes_everything_ || direct_) return false;
        if (is_modifier_key(keyval)) return false;
        gunichar character = ibus_keyval_to_unicode(keyval);
        if (!composing()) {
            if (is_ascii_letter(character)) {
                append(character);
                return true;
            }
            return type_digit(character);
        }
        return compose(keyval, state, character);
    }

    // Focus-out, disable, and an application resetting its input (it moved
    // the cursor itself, say): IBus itself first commits the preedit, the
    // word as shown, when the settings ask for that (see show()); it is not
    // learned, since the user did not pick it. Then the word is dropped.
    void drop() { clear(); }

    void reload_settings() { apply(load_settings()); }

    // Password and PIN fields get the keys untouched; private fields are not
    // learned from.
    void set_content_type(guint purpose, guint hints) {
        passes_everything_ = purpose == IBUS_INPUT_PURPOSE_PASSWORD || purpose == IBUS_INPUT_PURPOSE_PIN;
        private_field_ = (hints & IBUS_INPUT_HINT_PRIVATE) != 0;
        if (passes_everything_) clear();
    }

    // For the timing lines: how many lookups were made, and the latest's cost.
    gint64 lookup_count() const { return lookup_count_; }
    gint64 last_lookup_microseconds() const { return transliterator_->last_lookup_microseconds(); }

    void page_up() { move_in_table(ibus_lookup_table_page_up); }
    void page_down() { move_in_table(ibus_lookup_table_page_down); }
    void cursor_up() { move_in_table(ibus_lookup_table_cursor_up); }
    void cursor_down() { move_in_table(ibus_lookup_table_cursor_down); }

    // A candidate clicked in the panel; the index counts within the page.
    void click(guint index_in_page) {
        if (composing()) commit_candidate(page_start() + index_in_page, "");
    }

    // The panel menu, shown while the engine has the focus.
    void register_properties() {
        if (properties_) g_object_unref(properties_);
        properties_ = IBUS_PROP_LIST(g_object_ref_sink(ibus_prop_list_new()));
        ibus_prop_list_append(properties_, new_property(kDirectProperty, PROP_TYPE_TOGGLE,
                                                        "Type Latin letters directly (Ctrl+Shift+Space)", direct_));
        ibus_prop_list_append(properties_,
                              new_property(kLearnProperty, PROP_TYPE_TOGGLE, "Learn the words I commit",
                                           settings_.learn));
        ibus_prop_list_append(properties_, radio_menu("preedit", "While typing, show", kPreeditChoices,
                                                      {"The word in the script", "The Latin letters typed"},
                                                      preedit_text(settings_.preedit)));
        ibus_prop_list_append(properties_,
                              radio_menu("page_size", "Candidates per page", kPageSizeChoices, {"5", "7", "9"},
                                         std::to_string(settings_.page_size)));
        ibus_prop_list_append(properties_, radio_menu("orientation", "Candidate list", kOrientationChoices,
                                                      {"As the desktop sets it", "Vertical", "Horizontal"},
                                                      orientation_text(settings_.orientation)));
        ibus_prop_list_append(properties_, new_property(kSetupProperty, PROP_TYPE_NORMAL, "Settings…", false));
        ibus_engine_register_properties(engine_, properties_);
    }

    // A panel-menu item chosen: the setting is saved, so every window and
    // the settings program see it, and applied at once.
    void activate_property(const std::string &name, guint state) {
        if (name == kDirectProperty) {
            if ((state == PROP_STATE_CHECKED) != direct_) toggle_direct_typing();
            return;
        }
        if (name == kSetupProperty) {
            open_setup();
            return;
        }
        std::string key;
        std::string value;
        if (name == kLearnProperty) {
            key = name;
            value = state == PROP_STATE_CHECKED ? "true" : "false";
        } else {
            std::string::size_type dot = name.find('.');
            if (dot == std::string::npos || state != PROP_STATE_CHECKED) return;
            key = name.substr(0, dot);
            value = name.substr(dot + 1);
        }
        save_setting(key, value);
        reload_settings();
        register_properties();
    }

private:
    template <size_t N>
    IBusProperty *radio_menu(const std::string &key, const char *label, const char *const (&values)[N],
                             std::initializer_list<const char *> labels, const std::string &current) {
        IBusPropList *items = ibus_prop_list_new();
        size_t index = 0;
        for (const char *item_label : labels) {
            ibus_prop_list_append(items, new_property(key + "." + values[index], PROP_TYPE_RADIO, item_label,
                                                      current == values[index]));
            ++index;
        }
        return new_property(key, PROP_TYPE_MENU, label, false, items);
    }

    bool composing() const { return !input_.empty(); }

    void apply(const Settings &settings) {
        settings_ = settings;
        ibus_lookup_table_set_page_size(table_, settings_.page_size);
        ibus_lookup_table_set_orientation(table_, ibus_orientation(settings_.orientation));
        if (composing()) show();
    }

    // A digit outside a word, when the script's digits are asked for.
    bool type_digit(gunichar character) {
        if (!settings_.native_digits || character >= 0x80 || !g_ascii_isdigit(static_cast<gchar>(character)))
            return false;
        std::string digit = transliterator_->native_digit(static_cast<char>(character));
        if (digit.empty()) return false;
        ibus_engine_commit_text(engine_, ibus_text_new_from_string(digit.c_str()));
        return true;
    }

    bool compose(guint keyval, guint state, gunichar character) {
        switch (keyval) {
        case IBUS_KEY_BackSpace:
            if (input_.size() > 1) {
                input_.pop_back();
                refresh();
            } else {
                clear();
            }
            return true;
        case IBUS_KEY_Escape:
            clear();
            return true;
        case IBUS_KEY_Return:
        case IBUS_KEY_KP_Enter:
        case IBUS_KEY_ISO_Enter:
            commit_latin();
            return true;
        case IBUS_KEY_Up:
        case IBUS_KEY_KP_Up:
            cursor_up();
            return true;
        case IBUS_KEY_Down:
        case IBUS_KEY_KP_Down:
            cursor_down();
            return true;
        case IBUS_KEY_Page_Up:
        case IBUS_KEY_KP_Page_Up:
            page_up();
            return true;
        case IBUS_KEY_Page_Down:
        case IBUS_KEY_KP_Page_Down:
            page_down();
            return true;
        case IBUS_KEY_Delete:
        case IBUS_KEY_KP_Delete:
            if (state & IBUS_SHIFT_MASK) {
                forget_highlighted();
                return true;
            }
            break;
        default:
            break;
        }
        if (int digit = selection_digit(keyval)) {
            guint index = page_start() + static_cast<guint>(digit - 1);
            if (digit <= static_cast<int>(settings_.page_size) && index < candidates_.size())
                commit_candidate(index, "");
            return true;
        }
        if (character == ' ') {
            commit_candidate(cursor(), " ");
            return true;
        }
        if (is_ascii_letter(character) || transliterator_->is_pattern_character(character)) {
            append(character);
            return true;
        }
        if (character >= 0x20 && character != 0x7F && g_unichar_isprint(character)) {
            commit_candidate(cursor(), utf8_of(character));
            return true;
        }
        // Tab, Delete, arrows to the side and the like: the word is finished
        // and the key does its usual job.
        commit_candidate(cursor(), "");
        return false;
    }

    void append(gunichar character) {
        if (input_.size() >= kMaxWordLength) return;
        input_ += static_cast<char>(character);
        refresh();
    }

    guint cursor() const { return ibus_lookup_table_get_cursor_pos(table_); }

    guint page_start() const { return cursor() - ibus_lookup_table_get_cursor_in_page(table_); }

    // Looks the word up again and shows it with its candidates; the text as
    // typed is always the last one, so a Latin word needs no mode switch.
    void refresh() {
        bool from_library = false;
        candidates_ = transliterator_->candidates(input_, from_library);
        ++lookup_count_;
        library_candidates_ = from_library ? candidates_.size() : 0;
        bool has_typed = false;
        for (const std::string &candidate : candidates_) has_typed = has_typed || candidate == input_;
        if (!has_typed) candidates_.push_back(input_);
        ibus_lookup_table_clear(table_);
        for (const std::string &candidate : candidates_)
            ibus_lookup_table_append_candidate(table_, ibus_text_new_from_string(candidate.c_str()));
        show();
    }

    // The table, the preedit and the auxiliary text for the word as it is.
    void show() {
        ibus_engine_update_lookup_table(engine_, table_, TRUE);
        std::string shown = input_;
        if (settings_.preedit == PreeditStyle::Script && cursor() < candidates_.size()) shown = candidates_[cursor()];
        auto length = static_cast<guint>(g_utf8_strlen(shown.c_str(), -1));
        IBusText *preedit = ibus_text_new_from_string(shown.c_str());
        ibus_text_append_attribute(preedit, IBUS_ATTR_TYPE_UNDERLINE, IBUS_ATTR_UNDERLINE_SINGLE, 0, length);
        // In the commit mode IBus commits the preedit when the focus leaves,
        // the application resets its input or the engine is switched off,
        // before telling the engine.
        ibus_engine_update_preedit_text_with_mode(
            engine_, preedit, length, TRUE,
            settings_.commit_on_focus_out ? IBUS_ENGINE_PREEDIT_COMMIT : IBUS_ENGINE_PREEDIT_CLEAR);
        if (settings_.preedit == PreeditStyle::Script) {
            ibus_engine_update_auxiliary_text(engine_, ibus_text_new_from_string(input_.c_str()), TRUE);
        } else {
            ibus_engine_hide_auxiliary_text(engine_);
        }
    }

    void move_in_table(gboolean (*move)(IBusLookupTable *)) {
        if (!composing()) return;
        if (move(table_)) show();
    }

    void clear() {
        if (!composing()) return;
        input_.clear();
        candidates_.clear();
        library_candidates_ = 0;
        ibus_lookup_table_clear(table_);
        ibus_engine_hide_lookup_table(engine_);
        ibus_engine_hide_auxiliary_text(engine_);
        ibus_engine_update_preedit_text(engine_, ibus_text_new_from_static_string(""), 0, FALSE);
    }

    // Shift+Delete: the highlighted candidate leaves the user's learnings
    // (when it is a learned word) and the table.
    void forget_highlighted() {
        guint index = cursor();
        if (index >= library_candidates_) return;
        const std::string word = candidates_[index];
        if (!transliterator_->forget(word)) return;
        candidates_.erase(candidates_.begin() + index);
        --library_candidates_;
        ibus_lookup_table_clear(table_);
        for (const std::string &candidate : candidates_)
            ibus_lookup_table_append_candidate(table_, ibus_text_new_from_string(candidate.c_str()));
        ibus_lookup_table_set_cursor_pos(table_, std::min<guint>(index, candidates_.size() - 1));
        show();
    }

    void commit_candidate(guint index, const std::string &suffix) {
        bool known = index < candidates_.size();
        std::string word = known ? candidates_[index] : input_;
        bool learn = index < library_candidates_ && word != input_ && settings_.learn && !private_field_;
        std::string typed = input_;
        commit(word + suffix);
        if (learn) transliterator_->learn_later(typed, word);
    }

    // The word as shown, without learning it.
    void commit_unpicked() {
        if (!composing()) return;
        commit(cursor() < candidates_.size() ? candidates_[cursor()] : input_);
    }

    void commit_latin() { commit(input_); }

    // Takes a copy: the text is often the input that clearing empties.
    void commit(std::string text) {
        clear();
        ibus_engine_commit_text(engine_, ibus_text_new_from_string(text.c_str()));
    }

    void toggle_direct_typing() {
        commit_unpicked();
        direct_ = !direct_;
        if (properties_) {
            IBusProperty *property = ibus_prop_list_get(properties_, 0);
            ibus_property_set_state(property, direct_ ? PROP_STATE_CHECKED : PROP_STATE_UNCHECKED);
            ibus_engine_update_property(engine_, property);
        }
    }

    // The settings program sits beside the engine program.
    void open_setup() {
        std::string program = executable_directory() + "/ibus-setup-tesro";
        char *argv[] = {const_cast<char *>(program.c_str()), nullptr};
        GError *error = nullptr;
        if (!g_spawn_async(nullptr, argv, nullptr, G_SPAWN_DEFAULT, nullptr, nullptr, nullptr, &error)) {
            g_message("tesro: cannot start '%s': %s", program.c_str(), error->message);
            g_error_free(error);
        }
    }

    IBusEngine *engine_;      // the engine that owns this composer
    IBusLookupTable *table_;  // owned reference
    IBusPropList *properties_ = nullptr;  // owned reference, once registered
    std::shared_ptr<Transliterator> transliterator_;
    Settings settings_;
    std::string input_;  // the Latin text typed so far; empty when idle
    std::vector<std::string> candidates_;
    size_t library_candidates_ = 0;  // how many of them are the library's words
    bool passes_everything_ = false;
    bool private_field_ = false;
    bool direct_ = false;  // Latin letters go straight to the application
    gint64 lookup_count_ = 0;
};

// The GObject instance. GLib allocates it zeroed without running C++
// constructors, so the owner of the composer is constructed in place in
// instance_init and destroyed in finalize.
struct TesroEngine {
    IBusEngine parent;
    std::unique_ptr<Composer> composer;
};

struct TesroEngineClass {
    IBusEngineClass parent;
};

G_DEFINE_TYPE(TesroEngine, tesro_engine, IBUS_TYPE_ENGINE)

Composer &composer_of(IBusEngine *engine) { return *reinterpret_cast<TesroEngine *>(engine)->composer; }

// Runs the base class's handler of a virtual method, when it has one.
template <typename Method, typename... Arguments>
void chain_up(Method IBusEngineClass::*method, IBusEngine *engine, Arguments... arguments) {
    Method base = IBUS_ENGINE_CLASS(tesro_engine_parent_class)->*method;
    if (base) base(engine, arguments...);
}

void tesro_engine_init(TesroEngine *engine) { new (&engine->composer) std::unique_ptr<Composer>(); }

// The engine's name is a construct property, known only once construction
// is done; it chooses the scheme.
void engine_constructed(GObject *object) {
    G_OBJECT_CLASS(tesro_engine_parent_class)->constructed(object);
    auto *engine = reinterpret_cast<TesroEngine *>(object);
    std::string scheme_id = scheme_id_of_engine(ibus_engine_get_name(IBUS_ENGINE(object)));
    engine->composer = std::make_unique<Composer>(IBUS_ENGINE(object), Transliterator::for_scheme(scheme_id));
}

void engine_finalize(GObject *object) {
    auto *engine = reinterpret_cast<TesroEngine *>(object);
    using Owner = std::unique_ptr<Composer>;
    engine->composer.~Owner();
    G_OBJECT_CLASS(tesro_engine_parent_class)->finalize(object);
}

gboolean engine_process_key_event(IBusEngine *engine, guint keyval, guint keycode, guint state) {
    (void)keycode;
    Stopwatch stopwatch;
    Composer &composer = composer_of(engine);
    gint64 lookups_before = composer.lookup_count();
    bool used = composer.process_key(keyval, state);
    if (timing_enabled()) {
        gint64 total = stopwatch.elapsed_microseconds();
        bool looked_up = composer.lookup_count() != lookups_before;
        gint64 lookup = looked_up ? composer.last_lookup_microseconds() : 0;
        g_message("tesro-timing: key keyval=0x%x state=0x%x used=%d us=%" G_GINT64_FORMAT
                  " library_us=%" G_GINT64_FORMAT " lookup=%d",
                  keyval, state, used ? 1 : 0, total, lookup, looked_up ? 1 : 0);
    }
    return used ? TRUE : FALSE;
}

// Settings are read again whenever the engine gets a context, so a change to
// the settings file counts from the next focus.
void engine_focus_in(IBusEngine *engine) {
    composer_of(engine).reload_settings();
    composer_of(engine).register_properties();
    chain_up(&IBusEngineClass::focus_in, engine);
}

void engine_focus_out(IBusEngine *engine) {
    composer_of(engine).drop();
    chain_up(&IBusEngineClass::focus_out, engine);
}

void engine_reset(IBusEngine *engine) {
    composer_of(engine).drop();
    chain_up(&IBusEngineClass::reset, engine);
}

void engine_enable(IBusEngine *engine) {
    composer_of(engine).reload_settings();
    chain_up(&IBusEngineClass::enable, engine);
}

void engine_disable(IBusEngine *engine) {
    composer_of(engine).drop();
    chain_up(&IBusEngineClass::disable, engine);
}

void engine_set_content_type(IBusEngine *engine, guint purpose, guint hints) {
    composer_of(engine).set_content_type(purpose, hints);
    chain_up(&IBusEngineClass::set_content_type, engine, purpose, hints);
}

void engine_page_up(IBusEngine *engine) { composer_of(engine).page_up(); }
void engine_page_down(IBusEngine *engine) { composer_of(engine).page_down(); }
void engine_cursor_up(IBusEngine *engine) { composer_of(engine).cursor_up(); }
void engine_cursor_down(IBusEngine *engine) { composer_of(engine).cursor_down(); }

void engine_candidate_clicked(IBusEngine *engine, guint index, guint button, guint state) {
    (void)button;
    (void)state;
    composer_of(engine).click(index);
}

void engine_property_activate(IBusEngine *engine, const gchar *name, guint state) {
    composer_of(engine).activate_property(name ? name : "", state);
}

void tesro_engine_class_init(TesroEngineClass *klass) {
    GObjectClass *object_class = G_OBJECT_CLASS(klass);
    object_class->constructed = engine_constructed;
    object_class->finalize = engine_finalize;

    IBusEngineClass *engine_class = IBUS_ENGINE_CLASS(klass);
    engine_class->process_key_event = engine_process_key_event;
    engine_class->focus_in = engine_focus_in;
    engine_class->focus_out = engine_focus_out;
    engine_class->reset = engine_reset;
    engine_class->enable = engine_enable;
    engine_class->disable = engine_disable;
    engine_class->set_content_type = engine_set_content_type;
    engine_class->page_up = engine_page_up;
    engine_class->page_down = engine_page_down;
    engine_class->cursor_up = engine_cursor_up;
    engine_class->cursor_down = engine_cursor_down;
    engine_class->candidate_clicked = engine_candidate_clicked;
    engine_class->property_activate = engine_property_activate;
}

}  // namespace

GType engine_type() { return tesro_engine_get_type(); }

std::string scheme_id_of_engine(const char *engine_name) {
    size_t prefix_length = std::strlen(kEngineNamePrefix);
    if (!engine_name || std::strncmp(engine_name, kEngineNamePrefix, prefix_length) != 0) return {};
    return engine_name + prefix_length;
}

}  // namespace tesro_ibus
