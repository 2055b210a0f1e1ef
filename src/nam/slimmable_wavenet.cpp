/*
 * Runs a WaveNet at several widths cut from one full weight list, and changes width while audio is
 * playing. The config object turns JSON into layer arrays plus one list of allowed widths per
 * array, and the constructor checks these and builds the full-width model. A size request then
 * becomes one width per array, the weights are cut to fit, and the new model waits in _pending
 * until the next block makes it active. A model record is owned by one place at a time: _pending,
 * _active_model or the _retired stack, and atomic exchanges move it between them.
 */
#include "nam/slimmable_wavenet.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>

#include "nam/get_dsp.h"
#include "nam/json_numbers.h"
#include "nam/wavenet/config.h"
#include "nam/wavenet/wavenet.h"

namespace nam::slimmable_wavenet {

namespace {

using wavenet::FiLMParams;
using wavenet::GatingMode;
using wavenet::LayerArrayParams;

[[noreturn]] void fail(const std::string& what) {
    throw std::runtime_error("SlimmableWavenet: " + what);
}

// Runs while the DSP base is initialised, before the constructor body and before the list is moved
// into its member. The empty check has to sit here because back() on an empty vector is undefined.
int output_channels(const std::vector<LayerArrayParams>& arrays) {
    if (arrays.empty()) fail("at least one layer array is required");
    return arrays.back().head_size;
}

// Copies the kept part of each weight block of the full list into the
// narrower one, block by block in the model's weight order.
class Slicer {
public:
    // Both vectors are held by reference and must outlive the slicer. The read position only moves
    // forward, so calls must follow the exact order of the weight list.
    Slicer(const std::vector<float>& full, std::vector<float>& kept) : full(full), kept(kept) {}

    // rows x cols x taps (taps fastest), keeping rows below keep_rows and
    // columns below keep_cols.
    void matrix(int rows, int cols, int keep_rows, int keep_cols, int taps = 1) {
        // Every value is read, dropped ones too, so that the position lands on the start of the
        // next block. A 3 x 2 block holding 0 to 5, cut to 2 x 1, keeps 0 and 2.
        for (int r = 0; r < rows; ++r)
            for (int c = 0; c < cols; ++c)
                for (int k = 0; k < taps; ++k) {
                    const float v = next();
                    if (r < keep_rows && c < keep_cols) kept.push_back(v);
                }
    }
    void vector(int size, int keep) { matrix(size, 1, keep, 1); }
    // The bias, one value per row, follows the whole matrix in the list, so it is cut by rows
    // only.
    void conv1x1(int rows, int cols, int keep_rows, int keep_cols, bool bias) {
        matrix(rows, cols, keep_rows, keep_cols);
        if (bias) vector(rows, keep_rows);
    }
    void copy_one() { kept.push_back(next()); }

private:
    const std::vector<float>& full;
    std::vector<float>& kept;
    size_t position = 0;

    float next() {
        if (position >= full.size()) fail("the weight list is shorter than the configuration needs");
        return full[position++];
    }
};

// The slicer walks dense rows x cols blocks and cuts the head with a single tap, so grouped or
// longer kernels would put it out of step with the list. Groups of an inactive 1x1 don't matter
// because no weights are read for it. Only narrowed builds come here; the full width still accepts
// these shapes.
void check_sliceable(const LayerArrayParams& p) {
    if (p.head_kernel_size != 1)
        fail("head rechannel kernel_size must be 1 (slimming with head kernel_size > 1 is not implemented)");
    if (p.groups_input != 1) fail("groups_input > 1 not supported");
    if (p.groups_input_mixin != 1) fail("groups_input_mixin > 1 not supported");
    if (p.layer1x1.active && p.layer1x1.groups != 1) fail("layer1x1 groups > 1 not supported");
    if (p.head1x1.active && p.head1x1.groups != 1) fail("head1x1 groups > 1 not supported");
}

}  // namespace

// All checks run before a model is built. If one throws, the destructor does not run, but no
// record has been allocated yet that could leak.
SlimmableWavenet::SlimmableWavenet(std::vector<LayerArrayParams> layer_array_params,
                                   std::vector<std::vector<int>> per_array_allowed_channels, int in_channels_,
                                   float head_scale, bool with_head, nlohmann::json condition_dsp_config,
                                   std::vector<float> weights, double expected_sample_rate_)
    : DSP(in_channels_, output_channels(layer_array_params), expected_sample_rate_),
      _layer_array_params(std::move(layer_array_params)),
      _per_array_allowed_channels(std::move(per_array_allowed_channels)),
      _in_channels(in_channels_),
      _head_scale(head_scale),
      _with_head(with_head),
      _condition_dsp_config(std::move(condition_dsp_config)),
      _weights(std::move(weights)) {
    if (_per_array_allowed_channels.size() != _layer_array_params.size())
        fail("per_array_allowed_channels size must match number of layer arrays");
    // With no list at all there would be only one possible width and nothing to select.
    if (std::all_of(_per_array_allowed_channels.begin(), _per_array_allowed_channels.end(),
                    [](const std::vector<int>& list) { return list.empty(); }))
        fail("at least one layer array must have allowed_channels");
    for (size_t m = 0; m < _per_array_allowed_channels.size(); ++m) {
        const auto& list = _per_array_allowed_channels[m];
        // An empty list means that this array stays at its full width for every size.
        if (list.empty()) continue;
        // Equal neighbours are refused as well, so {4, 4, 8} fails. A higher index therefore
        // always means a wider array.
        for (size_t i = 1; i < list.size(); ++i)
            if (list[i] <= list[i - 1]) fail("allowed_channels must be sorted ascending");
        // This makes size 1 select the full model, which uses the weights uncut.
        if (list.back() != _layer_array_params[m].channels)
            fail("last allowed_channels entry must equal the full channel count for that array");
    }
    // The cutting code has no step for post-stack head weights and passes no head parameters to
    // the WaveNet.
    if (_with_head) fail("post-stack head is not supported");
    std::vector<int> full;
    for (const auto& p : _layer_array_params) full.push_back(p.channels);
    // No Reset has been seen yet, so this first model is built without one and gets it when Reset
    // is called.
    _rebuild_model(full);
}

// Each record sits in just one of the three places, so nothing is freed twice. The audio thread
// must have stopped calling process by now, since the active model goes too.
SlimmableWavenet::~SlimmableWavenet() {
    FreeRetiredModels();
    delete _pending.exchange(nullptr);
    delete _active_model.exchange(nullptr);
}

// Takes the whole stack in one exchange, so the audio thread can go on pushing onto an empty one
// meanwhile. Acquire pairs with the release in adopt_pending and makes the next_retired links
// visible here.
void SlimmableWavenet::FreeRetiredModels() {
    StagedSlimModel* list = _retired.exchange(nullptr, std::memory_order_acquire);
    while (list) {
        // The link lives inside the record, so it must be read before the delete.
        StagedSlimModel* next = list->next_retired;
        delete list;
        list = next;
    }
}

// Returns a copy, since the record may be retired and later freed. A staged width does not show
// here until process has adopted it.
std::vector<int> SlimmableWavenet::GetActiveChannels() const {
    return _active_model.load(std::memory_order_acquire)->channels;
}

// The exchange settles who owns the earlier record: if the audio thread took it first, null comes
// back and the delete does nothing. Release makes the finished model visible to the thread that
// adopts it. Passing null just clears the slot.
void SlimmableWavenet::_pending_store_release(StagedSlimModel* record) {
    // Whatever was staged and not yet adopted is ours again.
    delete _pending.exchange(record, std::memory_order_acq_rel);
}

void SlimmableWavenet::adopt_pending() noexcept {
    StagedSlimModel* staged = _pending.exchange(nullptr, std::memory_order_acq_rel);
    // The usual case: nothing is staged and the current model stays.
    if (!staged) return;
    StagedSlimModel* old = _active_model.exchange(staged, std::memory_order_acq_rel);
    // Lock-free push; the control thread frees it later.
    old->next_retired = _retired.load(std::memory_order_relaxed);
    // A failed exchange writes the current stack head into old->next_retired, so the loop needs no
    // body and simply tries again with the right link.
    while (!_retired.compare_exchange_weak(old->next_retired, old, std::memory_order_release,
                                           std::memory_order_relaxed)) {
    }
}

// Adoption happens only here, before the block, so one model renders all of its frames. The
// relaxed load is enough because this same thread is the one that replaces the active pointer.
void SlimmableWavenet::process(float** input, float** output, int num_frames) noexcept {
    adopt_pending();
    _active_model.load(std::memory_order_relaxed)->model->process(input, output, num_frames);
}

// The staged model is warmed as well, because it may become active at the very next block.
void SlimmableWavenet::prewarm() {
    _active_model.load(std::memory_order_acquire)->model->prewarm();
    if (StagedSlimModel* staged = _pending.load(std::memory_order_acquire)) staged->model->prewarm();
}

void SlimmableWavenet::Reset(double sample_rate, int max_buffer_size_) {
    FreeRetiredModels();
    // Kept so that models built later get the same Reset before they are staged.
    _reset_sample_rate = sample_rate;
    _reset_max_buffer_size = max_buffer_size_;
    _active_model.load(std::memory_order_acquire)->model->Reset(sample_rate, max_buffer_size_);
    if (StagedSlimModel* staged = _pending.load(std::memory_order_acquire))
        staged->model->Reset(sample_rate, max_buffer_size_);
}

// Models built later take the setting from prewarm_on_reset, while the two that may exist now have
// to be told directly.
void SlimmableWavenet::SetPrewarmOnReset(bool prewarm) {
    DSP::SetPrewarmOnReset(prewarm);
    _active_model.load(std::memory_order_acquire)->model->SetPrewarmOnReset(prewarm);
    if (StagedSlimModel* staged = _pending.load(std::memory_order_acquire))
        staged->model->SetPrewarmOnReset(prewarm);
}

void SlimmableWavenet::SetSlimmableSize(double size) {
    FreeRetiredModels();
    std::vector<int> selection;
    for (size_t m = 0; m < _layer_array_params.size(); ++m) {
        const auto& list = _per_array_allowed_channels[m];
        if (list.empty()) {
            // An array without a list still needs an entry, since selection is indexed by array.
            selection.push_back(_layer_array_params[m].channels);
            continue;
        }
        const long n = static_cast<long>(list.size());
        // The last index is the result for a size that is not a number, as such a value would fail
        // both range comparisons below.
        long index = n - 1;
        if (!std::isnan(size)) {
            // Splits 0 to 1 into n equal steps. With {4, 8, 16}, size 0.5 gives floor(1.5) = 1 and
            // so 8, size 1.0 gives 3, clamped to 2 and so 16, and -0.1 gives -1, clamped to 0 and
            // so 4. The limits are tested as doubles because converting an infinite or huge value
            // to long is undefined.
            const double scaled = std::floor(static_cast<double>(n) * size);
            index = scaled < 0.0 ? 0 : (scaled >= static_cast<double>(n) ? n - 1 : static_cast<long>(scaled));
        }
        selection.push_back(list[static_cast<size_t>(index)]);
    }
    _stage_rebuild_model(selection);
}

// The sizes at which floor(n * size) moves to the next entry, which are i / n for each list. Lists
// of 2 and 4 entries give 0.5 and 0.25, 0.5, 0.75, merged into three values. Equal fractions such
// as 1/2 and 2/4 divide to the same double, so an exact comparison removes the repeats.
std::vector<double> SlimmableWavenet::GetSlimmableSizeBreakpoints() const {
    std::vector<double> breakpoints;
    for (const auto& list : _per_array_allowed_channels) {
        const size_t n = list.size();
        for (size_t i = 1; n >= 2 && i < n; ++i)
            breakpoints.push_back(static_cast<double>(i) / static_cast<double>(n));
    }
    std::sort(breakpoints.begin(), breakpoints.end());
    breakpoints.erase(std::unique(breakpoints.begin(), breakpoints.end()), breakpoints.end());
    return breakpoints;
}

// Swaps the active model in place and deletes the old one at once, without the retire stack. It
// must therefore not run beside process; the constructor is its caller.
void SlimmableWavenet::_rebuild_model(const std::vector<int>& selection) {
    StagedSlimModel* active = _active_model.load(std::memory_order_acquire);
    if (active && active->channels == selection) return;
    _pending_clear_release();
    // The record stays in a unique_ptr until the exchange, so a throw while cutting or building
    // leaks nothing.
    auto record = std::make_unique<StagedSlimModel>();
    record->model = _create_wavenet_for_channels(selection);
    record->channels = selection;
    if (_reset_max_buffer_size > 0) record->model->Reset(_reset_sample_rate, _reset_max_buffer_size);
    delete _active_model.exchange(record.release(), std::memory_order_acq_rel);
}

void SlimmableWavenet::_stage_rebuild_model(const std::vector<int>& selection) {
    // Only this thread frees records, so the active one stays readable here
    // even if the audio thread replaces it meanwhile.
    const StagedSlimModel* active = _active_model.load(std::memory_order_acquire);
    // Going back to the width already running cancels a staged change instead of building the same
    // model again.
    if (active && active->channels == selection) {
        _pending_clear_release();
        return;
    }
    const StagedSlimModel* staged = _pending.load(std::memory_order_acquire);
    // The same request is already waiting, so a repeated call costs no build.
    if (staged && staged->channels == selection) return;
    auto record = std::make_unique<StagedSlimModel>();
    // This may throw, and it runs before _pending is touched, so an earlier staged model survives
    // a failed request.
    record->model = _create_wavenet_for_channels(selection);
    record->channels = selection;
    // Reset is done here, on the control thread, so that process never has to do it. A buffer size
    // of 0 means Reset has not been called yet; when it is, it reaches the staged model too.
    if (_reset_max_buffer_size > 0) record->model->Reset(_reset_sample_rate, _reset_max_buffer_size);
    _pending_store_release(record.release());
}

// Expects one width per array in selection. The cut weights and the new parameters must describe
// the same shapes, block for block, because the WaveNet reads its weights by those parameters.
std::unique_ptr<DSP> SlimmableWavenet::_create_wavenet_for_channels(const std::vector<int>& selection) const {
    const size_t arrays = _layer_array_params.size();
    bool full = true;
    for (size_t m = 0; m < arrays; ++m) full = full && selection[m] == _layer_array_params[m].channels;

    std::vector<LayerArrayParams> params;
    std::vector<float> weights;
    if (full) {
        params = _layer_array_params;
        weights = _weights;
    } else {
        // All arrays are checked, even those that keep their width, because the slicer has to walk
        // through every one of them.
        for (const auto& p : _layer_array_params) check_sliceable(p);
        Slicer slice(_weights, weights);
        for (size_t m = 0; m < arrays; ++m) {
            const LayerArrayParams& p = _layer_array_params[m];
            const int c = p.channels, b = p.bottleneck, k = p.condition_size, keep_c = selection[m];
            // With a layer1x1 the bottleneck shrinks in proportion: channels 16, bottleneck 8 and
            // keep_c 4 give 8 * 4 / 16 = 2. At keep_c 1 the division gives 0, so max lifts it to
            // 1. The product is formed in long long so that it cannot overflow int. Without a
            // layer1x1 the bottleneck takes the kept channel count.
            const int keep_b = p.layer1x1.active
                                   ? std::max(1, static_cast<int>(static_cast<long long>(b) * keep_c / c))
                                   : keep_c;
            // Each later array is fed by the one before it and must match that one's kept width.
            // The first is fed from outside and keeps its input size.
            const int input_new = m == 0 ? p.input_size : selection[m - 1];
            // Inner head outputs are cut to the next array's width. The last array keeps
            // head_size, so the output channel count given to DSP holds for every selection.
            const int head_out_new = m + 1 < arrays ? selection[m + 1] : p.head_size;
            // An active head1x1 keeps all its output channels, so the head behind it sees a fixed
            // input width; otherwise the head reads the bottleneck directly.
            const int head_in = p.head1x1.active ? p.head1x1.out_channels : b;
            const int head_in_new = p.head1x1.active ? p.head1x1.out_channels : keep_b;

            slice.conv1x1(c, p.input_size, keep_c, input_new, false);
            for (size_t j = 0; j < p.dilations.size(); ++j) {
                // Gated and blended layers have twice the rows: b 8 and keep_b 4 make 16 rows, of
                // which 8 are kept.
                const int g = p.gating_modes[j] == GatingMode::NONE ? 1 : 2;
                slice.matrix(g * b, c, g * keep_b, keep_c, p.kernel_sizes[j]);
                slice.vector(g * b, g * keep_b);
                // The condition signal is never narrowed, so all k columns stay.
                slice.matrix(g * b, k, g * keep_b, k);
                if (p.layer1x1.active) slice.conv1x1(c, b, keep_c, keep_b, true);
                if (p.head1x1.active)
                    slice.conv1x1(p.head1x1.out_channels, b, p.head1x1.out_channels, keep_b, true);
                // An inactive FiLM has no weights in the list, so it must not advance the slicer.
                // The calls below follow the list order and cannot be swapped.
                const auto film = [&](const FiLMParams& f, int dim, int keep_dim) {
                    if (!f.active) return;
                    const int s = f.shift ? 2 : 1;
                    slice.conv1x1(dim * s, k, keep_dim * s, k, true);
                };
                film(p.conv_pre_film, c, keep_c);
                film(p.conv_post_film, g * b, g * keep_b);
                film(p.input_mixin_pre_film, k, k);
                film(p.input_mixin_post_film, g * b, g * keep_b);
                film(p.activation_pre_film, g * b, g * keep_b);
                film(p.activation_post_film, b, keep_b);
                if (p.layer1x1.active) film(p.layer1x1_post_film, c, keep_c);
                if (p.head1x1.active)
                    film(p.head1x1_post_film, p.head1x1.out_channels, p.head1x1.out_channels);
            }
            // The array's head weights come after all of its layers, so this stays outside the
            // layer loop.
            slice.conv1x1(p.head_size, head_in, head_out_new, head_in_new, p.head_bias);
            // Only the input, head output, channel and bottleneck widths change; kernels,
            // dilations, activations and modes are passed on as they are.
            params.emplace_back(input_new, p.condition_size, head_out_new, p.head_kernel_size, keep_c, keep_b,
                                p.kernel_sizes, p.dilations, p.activation_configs, p.gating_modes,
                                p.head_bias, p.groups_input, p.groups_input_mixin, p.layer1x1, p.head1x1,
                                p.secondary_activation_configs, p.conv_pre_film, p.conv_post_film,
                                p.input_mixin_pre_film, p.input_mixin_post_film, p.activation_pre_film,
                                p.activation_post_film, p.layer1x1_post_film, p.head1x1_post_film);
        }
        slice.copy_one();  // the head scale
    }
    std::unique_ptr<DSP> condition;
    // Each WaveNet takes ownership of its condition model, so a new one is built from the JSON
    // every time.
    if (!_condition_dsp_config.is_null()) condition = get_dsp(_condition_dsp_config, DspLoadOptions{});
    // The rate of the last Reset wins; before the first Reset the expected rate is used.
    const double rate = _reset_sample_rate > 0.0 ? _reset_sample_rate : expected_sample_rate;
    auto model =
        std::make_unique<wavenet::WaveNet>(_in_channels, params, _head_scale, _with_head, std::nullopt,
                                           std::move(weights), std::move(condition), rate);
    model->SetPrewarmOnReset(prewarm_on_reset);
    return model;
}

SlimmableWavenetConfig::SlimmableWavenetConfig(nlohmann::json config, double sample_rate)
    : _config(std::move(config)), _sample_rate(sample_rate) {}

std::unique_ptr<DSP> SlimmableWavenetConfig::create(std::vector<float> weights, double sample_rate) {
    // The settings may be wrapped in a "model" object; otherwise the config itself is used.
    const nlohmann::json& config =
        _config.is_object() && _config.contains("model") ? _config.at("model") : _config;
    // Parsing also builds the condition model and checks its sample rate. That instance is not
    // passed on; the JSON is handed over below so that each width can build its own.
    wavenet::WaveNetConfig parsed = wavenet::parse_config_json(config, sample_rate);
    // An absurd channel count is refused here, before a default list of every
    // width up to it is made.
    wavenet::check_model_size(parsed.layer_array_params,
                              parsed.with_head ? parsed.head_params : std::nullopt);
    // Gets one list per layer entry, empty for entries that are not slimmable, because the
    // constructor requires equal counts.
    std::vector<std::vector<int>> allowed;
    for (const auto& entry : config.at("layers")) {
        std::vector<int> list;
        const auto slimmable = entry.is_object() ? entry.find("slimmable") : entry.end();
        if (slimmable != entry.end() && slimmable->is_object()) {
            const std::string method = slimmable->value("method", std::string());
            // A slimmable object without a method reads as an empty name and is refused too.
            if (method != "slice_channels_uniform") fail("unsupported slimmable method '" + method + "'");
            const auto kwargs = slimmable->find("kwargs");
            if (kwargs != slimmable->end() && kwargs->is_object() && kwargs->contains("allowed_channels")) {
                for (const auto& v : kwargs->at("allowed_channels"))
                    list.push_back(read_int(v, "allowed_channels"));
            } else {
                // Without an explicit list every width is allowed: channels 4 gives 1, 2, 3, 4.
                const int channels = read_int(entry.at("channels"), "channels");
                for (int c = 1; c <= channels; ++c) list.push_back(c);
            }
        }
        allowed.push_back(std::move(list));
    }
    const auto condition = config.find("condition_dsp");
    // A missing key and an explicit null both become null, which the model builder takes as having
    // no condition model.
    nlohmann::json condition_config =
        condition != config.end() && !condition->is_null() ? *condition : nlohmann::json();
    return std::make_unique<SlimmableWavenet>(std::move(parsed.layer_array_params), std::move(allowed),
                                              parsed.in_channels, parsed.head_scale, parsed.with_head,
                                              std::move(condition_config), std::move(weights), sample_rate);
}

std::unique_ptr<ModelConfig> create_config(const nlohmann::json& config, double sample_rate) {
    return std::make_unique<SlimmableWavenetConfig>(config, sample_rate);
}

}  // namespace nam::slimmable_wavenet
