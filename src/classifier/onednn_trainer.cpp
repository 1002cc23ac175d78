#include "classifier/onednn_trainer.h"

#include <dlib/statistics/running_gradient.h>

#include <chrono>
#include <cmath>
#include <deque>
#include <iomanip>
#include <iostream>
#include <map>
#include <memory>
#include <oneapi/dnnl/dnnl.hpp>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <utility>

#include "common/command_line.h"

namespace {

using dnnl::memory;
using dims = memory::dims;
using tag = memory::format_tag;
constexpr memory::data_type f32 = memory::data_type::f32;

enum class layer_kind { convolution, relu, max_pool, fully_connected };

// One layer of the dlib stack as the trainer needs it: its kind and shape,
// and, for a layer that learns, dlib's own parameter tensor (trained in
// place) with the layer's rate and decay multipliers.
struct layer_plan {
  layer_kind kind;
  int outputs = 0;  // filters, or outputs of a fully connected layer
  int side = 0, stride = 1, pad = 0;
  dlib::tensor* params = nullptr;
  double rate = 1, bias_rate = 1, decay = 1, bias_decay = 1;
};

template <typename>
constexpr bool no_such_layer = false;

template <typename details>
layer_plan plan_of(details&) {
  static_assert(no_such_layer<details>, "the trainer on oneDNN has no layer of this kind");
  return {};
}

template <typename details>
layer_plan learning(layer_kind kind, details& d, int outputs) {
  layer_plan p{kind, outputs};
  p.params = &d.get_layer_params();
  p.rate = d.get_learning_rate_multiplier();
  p.bias_rate = d.get_bias_learning_rate_multiplier();
  p.decay = d.get_weight_decay_multiplier();
  p.bias_decay = d.get_bias_weight_decay_multiplier();
  return p;
}

template <long filters, long rows, long columns, int stride_y, int stride_x, int pad_y, int pad_x>
layer_plan plan_of(dlib::con_<filters, rows, columns, stride_y, stride_x, pad_y, pad_x>& d) {
  static_assert(rows == columns && stride_y == stride_x, "square filters, one stride");
  if (d.padding_y() != d.padding_x()) throw std::logic_error("a convolution padded unevenly");
  layer_plan p = learning(layer_kind::convolution, d, static_cast<int>(d.num_filters()));
  p.side = static_cast<int>(rows);
  p.stride = stride_y;
  p.pad = static_cast<int>(d.padding_y());
  return p;
}

inline layer_plan plan_of(dlib::relu_&) { return {layer_kind::relu}; }

template <long rows, long columns, int stride_y, int stride_x, int pad_y, int pad_x>
layer_plan plan_of(dlib::max_pool_<rows, columns, stride_y, stride_x, pad_y, pad_x>& d) {
  static_assert(rows == columns && stride_y == stride_x, "square windows, one stride");
  if (d.padding_y() != d.padding_x()) throw std::logic_error("a pooling padded unevenly");
  layer_plan p{layer_kind::max_pool};
  p.side = static_cast<int>(rows);
  p.stride = stride_y;
  p.pad = static_cast<int>(d.padding_y());
  return p;
}

template <unsigned long outputs>
layer_plan plan_of(dlib::fc_<outputs, dlib::FC_HAS_BIAS>& d) {
  return learning(layer_kind::fully_connected, d, static_cast<int>(outputs));
}

// The network's computational layers from the input up. dlib numbers them
// from the loss down: layer<1> is the last before the loss, and the
// highest number is the input.
template <std::size_t... i>
std::vector<layer_plan> plans_of(occupancy_net& net, std::index_sequence<i...>) {
  constexpr std::size_t input = occupancy_net::num_layers - 1;
  return {plan_of(dlib::layer<input - 1 - i>(net).layer_details())...};
}

std::vector<layer_plan> plans_of(occupancy_net& net) {
  return plans_of(net, std::make_index_sequence<occupancy_net::num_layers - 2>());
}

std::size_t count_of(const dims& d, std::size_t from = 0) {
  std::size_t n = 1;
  for (std::size_t i = from; i < d.size(); ++i) n *= static_cast<std::size_t>(d[i]);
  return n;
}

tag plain_tag(const dims& d) { return d.size() == 4 ? tag::nchw : tag::nc; }

struct step {
  dnnl::primitive primitive;
  std::unordered_map<int, memory> args;
};

// A learning layer's gradients, in its parameters' layout (weights, then
// a bias each), and its momentum.
struct layer_state {
  std::vector<float> gradient;
  std::vector<float> velocity;
};

}  // namespace

// Every primitive of one mini-batch size, forward then backward, over
// activations of plain layouts and the parameters where dlib keeps them.
struct batch_pass {
  memory input;
  memory output;       // the last layer's outputs, before the loss
  memory output_diff;  // the loss's gradient with respect to them
  std::vector<step> forward;
  std::vector<step> backward;
};

class onednn_trainer {
 public:
  explicit onednn_trainer(occupancy_net& net) : plans_(plans_of(net)) {
    states_.resize(plans_.size());
    for (std::size_t l = 0; l < plans_.size(); ++l) {
      if (!plans_[l].params) continue;
      if (plans_[l].params->size() == 0)
        throw std::logic_error("the network's parameters are not set up");
      states_[l].gradient.assign(plans_[l].params->size(), 0.f);
      states_[l].velocity.assign(plans_[l].params->size(), 0.f);
    }
  }

  // Forward and backward over one mini-batch: the gradients are left in
  // the layers' states; returns the loss (its mean over the batch).
  double gradients(const std::vector<dlib::matrix<unsigned char>>& images,
                   const std::vector<unsigned long>& labels, std::size_t from, std::size_t count) {
    batch_pass& pass = pass_for(static_cast<int>(count));
    float* in = static_cast<float*>(pass.input.get_data_handle());
    const std::size_t per_image = count_of(pass.input.get_desc().dims(), 1);
    for (std::size_t k = 0; k < count; ++k) {
      const dlib::matrix<unsigned char>& image = images[from + k];
      if (static_cast<std::size_t>(image.size()) != per_image)
        throw std::invalid_argument("a training input must be 40 x 40");
      // dlib's input layer takes a byte pixel as a 256th.
      for (long j = 0; j < image.size(); ++j) in[k * per_image + j] = image(j) / 256.0f;
    }
    for (step& s : pass.forward) s.primitive.execute(stream_, s.args);
    stream_.wait();
    const double loss = loss_and_gradient(pass, labels, from, count);
    for (step& s : pass.backward) s.primitive.execute(stream_, s.args);
    stream_.wait();
    return loss;
  }

  // dlib's sgd: v = momentum v - decay rate p - rate g, then p += v, the
  // biases at their own multipliers; a layer at rate 0 is left alone.
  void sgd_step(double learning_rate, double weight_decay, double momentum) {
    for (std::size_t l = 0; l < plans_.size(); ++l) {
      const layer_plan& p = plans_[l];
      if (!p.params || p.rate == 0) continue;
      float* params = p.params->host();
      layer_state& s = states_[l];
      const std::size_t bias_from = s.gradient.size() - static_cast<std::size_t>(p.outputs);
      const auto update = [&](std::size_t begin, std::size_t end, double lr, double wd) {
        const float a = static_cast<float>(momentum), b = static_cast<float>(-wd * lr),
                    c = static_cast<float>(-lr);
        for (std::size_t i = begin; i < end; ++i) {
          s.velocity[i] = a * s.velocity[i] + b * params[i] + c * s.gradient[i];
          params[i] += s.velocity[i];
        }
      };
      const double lr = learning_rate * p.rate, wd = weight_decay * p.decay;
      if (p.bias_rate == 1 && p.bias_decay == 1) {
        update(0, s.gradient.size(), lr, wd);
      } else {
        update(0, bias_from, lr, wd);
        update(bias_from, s.gradient.size(), lr * p.bias_rate, wd * p.bias_decay);
      }
    }
  }

  // The gradients of the last batch, layers from the loss down.
  std::vector<std::vector<float>> layer_gradients() const {
    std::vector<std::vector<float>> result;
    for (std::size_t l = plans_.size(); l-- > 0;) result.push_back(states_[l].gradient);
    return result;
  }

 private:
  batch_pass& pass_for(int batch) {
    auto made = passes_.find(batch);
    if (made != passes_.end()) return made->second;
    return passes_.emplace(batch, build(batch)).first->second;
  }

  // What one layer's forward pass leaves for the next: its output and
  // where its gradient is to be written.
  struct activation {
    memory value;
    memory diff;
  };

  memory make(const dims& d) { return memory({d, f32, plain_tag(d)}, engine_); }

  batch_pass build(int batch) {
    batch_pass pass;
    pass.input = make({batch, 1, net_input_side, net_input_side});
    activation now{pass.input, memory()};
    std::vector<std::vector<step>> backward(plans_.size());
    for (std::size_t l = 0; l < plans_.size(); ++l) {
      const layer_plan& p = plans_[l];
      // The first layer's input needs no gradient: nothing learns below it.
      const bool wants_input_diff = l > 0;
      switch (p.kind) {
        case layer_kind::convolution:
          now = convolution(pass, backward[l], p, states_[l], now, wants_input_diff);
          break;
        case layer_kind::relu:
          now = relu(pass, backward[l], now);
          break;
        case layer_kind::max_pool:
          now = max_pool(pass, backward[l], p, now);
          break;
        case layer_kind::fully_connected:
          now = fully_connected(pass, backward[l], p, states_[l], now, wants_input_diff);
          break;
      }
    }
    pass.output = now.value;
    pass.output_diff = now.diff;
    for (std::size_t l = plans_.size(); l-- > 0;) {
      for (step& s : backward[l]) pass.backward.push_back(std::move(s));
    }
    return pass;
  }

  // Weights in dlib's layout (`layout`), the bias after them, in dlib's
  // tensor; their gradients the same way in the layer's state.
  struct parameter_memories {
    memory weights, bias, weights_diff, bias_diff;
  };
  parameter_memories parameters(const layer_plan& p, layer_state& s, const dims& weight_dims,
                                tag layout) {
    float* params = p.params->host();
    const std::size_t weights = count_of(weight_dims);
    if (weights + static_cast<std::size_t>(p.outputs) != p.params->size())
      throw std::logic_error("a layer's parameters are not the size its shape gives");
    const memory::desc w(weight_dims, f32, layout), b({p.outputs}, f32, tag::x);
    return {memory(w, engine_, params), memory(b, engine_, params + weights),
            memory(w, engine_, s.gradient.data()), memory(b, engine_, s.gradient.data() + weights)};
  }

  // `m` as `wanted`: itself, or a copy reordered into that layout by a
  // step added to `steps` (before the step that reads it).
  memory as(const memory& m, const memory::desc& wanted, std::vector<step>& steps) {
    if (m.get_desc() == wanted) return m;
    memory moved(wanted, engine_);
    steps.push_back({dnnl::reorder(m, moved), {{DNNL_ARG_FROM, m}, {DNNL_ARG_TO, moved}}});
    return moved;
  }

  // Where a primitive writes what belongs in `target` in its own layout
  // `made`: `target` itself, or a memory reordered into it by a step added
  // to `after` (run after the primitive).
  memory written_into(const memory& target, const memory::desc& made, std::vector<step>& after) {
    if (target.get_desc() == made) return target;
    memory own(made, engine_);
    after.push_back({dnnl::reorder(own, target), {{DNNL_ARG_FROM, own}, {DNNL_ARG_TO, target}}});
    return own;
  }

  // The convolutions run in the blocked layouts oneDNN picks for them (four
  // to five times faster here than in plain ones): the weights reordered
  // from dlib's each batch, their gradients back, the activations as they
  // come.
  activation convolution(batch_pass& pass, std::vector<step>& back, const layer_plan& p,
                         layer_state& s, const activation& in, bool wants_input_diff) {
    const dims d = in.value.get_desc().dims();
    const memory::dim out_side = (d[2] + 2 * p.pad - p.side) / p.stride + 1;
    const dims out_dims{d[0], p.outputs, out_side, out_side};
    const dims weight_dims{p.outputs, d[1], p.side, p.side};
    const parameter_memories m = parameters(p, s, weight_dims, tag::oihw);
    const memory::desc any_src(d, f32, tag::any), any_weights(weight_dims, f32, tag::any),
        any_dst(out_dims, f32, tag::any);
    const dims strides{p.stride, p.stride}, pad{p.pad, p.pad};
    const dnnl::convolution_forward::primitive_desc fwd(
        {dnnl::prop_kind::forward_training, dnnl::algorithm::convolution_direct, any_src,
         any_weights, m.bias.get_desc(), any_dst, strides, pad, pad},
        engine_);
    const memory src = as(in.value, fwd.src_desc(), pass.forward);
    const memory weights = as(m.weights, fwd.weights_desc(), pass.forward);
    activation out{memory(fwd.dst_desc(), engine_), memory(fwd.dst_desc(), engine_)};
    pass.forward.push_back({dnnl::convolution_forward(fwd),
                            {{DNNL_ARG_SRC, src},
                             {DNNL_ARG_WEIGHTS, weights},
                             {DNNL_ARG_BIAS, m.bias},
                             {DNNL_ARG_DST, out.value}}});
    if (p.rate != 0) {
      const dnnl::convolution_backward_weights::primitive_desc bwd(
          {dnnl::algorithm::convolution_direct, any_src, any_weights, m.bias_diff.get_desc(),
           any_dst, strides, pad, pad},
          engine_, fwd);
      const memory diff_dst = as(out.diff, bwd.diff_dst_desc(), back);
      const memory bwd_src = as(src, bwd.src_desc(), back);
      std::vector<step> after;
      const memory diff_weights = written_into(m.weights_diff, bwd.diff_weights_desc(), after);
      back.push_back({dnnl::convolution_backward_weights(bwd),
                      {{DNNL_ARG_SRC, bwd_src},
                       {DNNL_ARG_DIFF_DST, diff_dst},
                       {DNNL_ARG_DIFF_WEIGHTS, diff_weights},
                       {DNNL_ARG_DIFF_BIAS, m.bias_diff}}});
      for (step& a : after) back.push_back(std::move(a));
    }
    if (wants_input_diff) {
      const dnnl::convolution_backward_data::primitive_desc bwd(
          {dnnl::algorithm::convolution_direct, any_src, any_weights, any_dst, strides, pad, pad},
          engine_, fwd);
      const memory diff_dst = as(out.diff, bwd.diff_dst_desc(), back);
      const memory bwd_weights = as(weights, bwd.weights_desc(), back);
      std::vector<step> after;
      const memory diff_src = written_into(in.diff, bwd.diff_src_desc(), after);
      back.push_back({dnnl::convolution_backward_data(bwd),
                      {{DNNL_ARG_DIFF_DST, diff_dst},
                       {DNNL_ARG_WEIGHTS, bwd_weights},
                       {DNNL_ARG_DIFF_SRC, diff_src}}});
      for (step& a : after) back.push_back(std::move(a));
    }
    return out;
  }

  activation relu(batch_pass& pass, std::vector<step>& back, const activation& in) {
    const memory::desc data = in.value.get_desc();
    const dnnl::eltwise_forward::primitive_desc fwd(
        {dnnl::prop_kind::forward_training, dnnl::algorithm::eltwise_relu_use_dst_for_bwd, data,
         0.f, 0.f},
        engine_);
    activation out{memory(data, engine_), memory(data, engine_)};
    pass.forward.push_back(
        {dnnl::eltwise_forward(fwd), {{DNNL_ARG_SRC, in.value}, {DNNL_ARG_DST, out.value}}});
    const dnnl::eltwise_backward::primitive_desc bwd(
        {dnnl::algorithm::eltwise_relu_use_dst_for_bwd, data, data, 0.f, 0.f}, engine_, fwd);
    back.push_back(
        {dnnl::eltwise_backward(bwd),
         {{DNNL_ARG_DST, out.value}, {DNNL_ARG_DIFF_DST, out.diff}, {DNNL_ARG_DIFF_SRC, in.diff}}});
    return out;
  }

  activation max_pool(batch_pass& pass, std::vector<step>& back, const layer_plan& p,
                      const activation& in) {
    const dims d = in.value.get_desc().dims();
    const memory::dim out_side = (d[2] + 2 * p.pad - p.side) / p.stride + 1;
    // In the layout of its input.
    const memory::desc src = in.value.get_desc(),
                       any_dst({d[0], d[1], out_side, out_side}, f32, tag::any);
    const dims strides{p.stride, p.stride}, window{p.side, p.side}, pad{p.pad, p.pad};
    const dnnl::pooling_forward::primitive_desc fwd(
        {dnnl::prop_kind::forward_training, dnnl::algorithm::pooling_max, src, any_dst, strides,
         window, pad, pad},
        engine_);
    const memory::desc dst = fwd.dst_desc();
    activation out{memory(dst, engine_), memory(dst, engine_)};
    const memory workspace(fwd.workspace_desc(), engine_);
    pass.forward.push_back(
        {dnnl::pooling_forward(fwd),
         {{DNNL_ARG_SRC, in.value}, {DNNL_ARG_DST, out.value}, {DNNL_ARG_WORKSPACE, workspace}}});
    const dnnl::pooling_backward::primitive_desc bwd(
        {dnnl::algorithm::pooling_max, src, dst, strides, window, pad, pad}, engine_, fwd);
    back.push_back({dnnl::pooling_backward(bwd),
                    {{DNNL_ARG_DIFF_DST, out.diff},
                     {DNNL_ARG_DIFF_SRC, in.diff},
                     {DNNL_ARG_WORKSPACE, workspace}}});
    return out;
  }

  // dlib's fc: output = input W + b with W stored inputs by outputs (the
  // input flattened in channel, row, column order), which is oneDNN's
  // "io" layout of an (outputs, inputs) matrix.
  activation fully_connected(batch_pass& pass, std::vector<step>& back, const layer_plan& p,
                             layer_state& s, const activation& in, bool wants_input_diff) {
    const dims d = in.value.get_desc().dims();
    const memory::dim inputs = static_cast<memory::dim>(count_of(d, 1));
    const parameter_memories m = parameters(p, s, {p.outputs, inputs}, tag::io);
    // The input in its plain layout, seen flat: the same memory.
    const memory plain = as(in.value, {d, f32, plain_tag(d)}, pass.forward);
    const memory::desc src({d[0], inputs}, f32, tag::nc), dst({d[0], p.outputs}, f32, tag::nc);
    const memory flat(src, engine_, plain.get_data_handle());
    const dnnl::inner_product_forward::primitive_desc fwd(
        {dnnl::prop_kind::forward_training, src, m.weights.get_desc(), m.bias.get_desc(), dst},
        engine_);
    activation out{memory(dst, engine_), memory(dst, engine_)};
    pass.forward.push_back({dnnl::inner_product_forward(fwd),
                            {{DNNL_ARG_SRC, flat},
                             {DNNL_ARG_WEIGHTS, m.weights},
                             {DNNL_ARG_BIAS, m.bias},
                             {DNNL_ARG_DST, out.value}}});
    if (p.rate != 0) {
      const dnnl::inner_product_backward_weights::primitive_desc weights(
          {src, m.weights_diff.get_desc(), m.bias_diff.get_desc(), dst}, engine_, fwd);
      back.push_back({dnnl::inner_product_backward_weights(weights),
                      {{DNNL_ARG_SRC, flat},
                       {DNNL_ARG_DIFF_DST, out.diff},
                       {DNNL_ARG_DIFF_WEIGHTS, m.weights_diff},
                       {DNNL_ARG_DIFF_BIAS, m.bias_diff}}});
    }
    if (wants_input_diff) {
      const dnnl::inner_product_backward_data::primitive_desc data({src, m.weights.get_desc(), dst},
                                                                   engine_, fwd);
      std::vector<step> after;
      const memory diff = written_into(in.diff, plain.get_desc(), after);
      back.push_back({dnnl::inner_product_backward_data(data),
                      {{DNNL_ARG_DIFF_DST, out.diff},
                       {DNNL_ARG_WEIGHTS, m.weights},
                       {DNNL_ARG_DIFF_SRC, memory(src, engine_, diff.get_data_handle())}}});
      for (step& a : after) back.push_back(std::move(a));
    }
    return out;
  }

  // dlib's loss_multiclass_log: the mean over the batch of -log softmax
  // of the true label, and its gradient, softmax - 1 at the label, / batch.
  static double loss_and_gradient(batch_pass& pass, const std::vector<unsigned long>& labels,
                                  std::size_t from, std::size_t count) {
    const float* out = static_cast<const float*>(pass.output.get_data_handle());
    float* diff = static_cast<float*>(pass.output_diff.get_data_handle());
    const std::size_t classes = count_of(pass.output.get_desc().dims(), 1);
    const double scale = 1.0 / static_cast<double>(count);
    double loss = 0;
    for (std::size_t k = 0; k < count; ++k) {
      const float* o = out + k * classes;
      float* g = diff + k * classes;
      float top = o[0];
      for (std::size_t c = 1; c < classes; ++c) top = std::max(top, o[c]);
      float sum = 0;
      for (std::size_t c = 0; c < classes; ++c) sum += (g[c] = std::exp(o[c] - top));
      const unsigned long truth = labels[from + k];
      if (truth >= classes) throw std::invalid_argument("a training label is out of range");
      for (std::size_t c = 0; c < classes; ++c) {
        const float probability = g[c] / sum;
        if (c == truth) {
          loss += scale * -std::log(probability);
          g[c] = static_cast<float>(scale * (probability - 1));
        } else {
          g[c] = static_cast<float>(scale * probability);
        }
      }
    }
    return loss;
  }

  std::vector<layer_plan> plans_;
  std::vector<layer_state> states_;
  dnnl::engine engine_{dnnl::engine::kind::cpu, 0};
  dnnl::stream stream_{engine_};
  std::map<int, batch_pass> passes_;
};

namespace {

// dlib sets a fresh network's parameters on its first forward pass; the
// trainer starts from them as dlib's would.
void set_up(occupancy_net& net, const dlib::matrix<unsigned char>& first) {
  if (dlib::layer<1>(net).layer_details().get_layer_params().size() == 0) net(first);
}

void print_epoch(unsigned long epoch, double learning_rate, double loss, unsigned long stalled) {
  std::cout << "Epoch: " << std::left << std::setw(4) << epoch
            << "  learning rate: " << std::setw(4) << learning_rate
            << "  average loss: " << std::setw(11) << loss
            << "  steps without apparent progress: " << stalled << std::endl;
}

}  // namespace

void train_network_onednn(occupancy_net& net, const training_set& set, const training_pace& pace) {
  if (set.images.empty() || set.images.size() != set.labels.size())
    throw std::invalid_argument("training needs as many labels as crops, and some");
  const feature_rates rates(net, pace.features_rate);
  set_up(net, set.images.front());
  const trainer_settings s = settings_for(pace);
  const dlib::sgd solver = occupancy_solver();
  onednn_trainer trainer(net);

  // dnn_trainer's rule, step for step: every mini-batch's loss is kept,
  // the last `patience` of them; every third batch or so (its "budget")
  // they are tested for a fall, plainly and without their largest tenth,
  // and when neither finds one the rate shrinks and the oldest are dropped.
  double learning_rate = s.learning_rate;
  std::deque<double> losses;
  unsigned long budget = 0, stalled = 0;
  const std::size_t n = set.images.size();
  for (unsigned long epoch = 0; epoch < s.max_epochs && learning_rate >= s.min_learning_rate;
       ++epoch) {
    dlib::running_stats<double> epoch_loss;
    for (std::size_t from = 0; from < n && learning_rate >= s.min_learning_rate;
         from += s.mini_batch) {
      const std::size_t count = std::min<std::size_t>(s.mini_batch, n - from);
      const double loss = trainer.gradients(set.images, set.labels, from, count);
      budget += 200;
      epoch_loss.add(loss);
      losses.push_back(loss);
      while (losses.size() > s.patience) losses.pop_front();
      trainer.sgd_step(learning_rate, solver.get_weight_decay(), solver.get_momentum());
      if (budget > s.patience && s.shrink != 1) {
        budget = 0;
        stalled = dlib::count_steps_without_decrease(losses);
        if (stalled >= s.patience) {
          stalled = dlib::count_steps_without_decrease_robust(losses);
          if (stalled >= s.patience) {
            learning_rate *= s.shrink;
            stalled = 0;
            for (unsigned long k = 0; k < 400 + s.patience / 10 && !losses.empty(); ++k)
              losses.pop_front();
          }
        }
      }
    }
    if (pace.verbose) print_epoch(epoch + 1, learning_rate, epoch_loss.mean(), stalled);
  }
}

batch_gradients onednn_batch_gradients(occupancy_net& net,
                                       const std::vector<dlib::matrix<unsigned char>>& inputs,
                                       const std::vector<unsigned long>& labels) {
  if (inputs.empty() || inputs.size() != labels.size())
    throw std::invalid_argument("a batch needs as many labels as inputs, and some");
  set_up(net, inputs.front());
  onednn_trainer trainer(net);
  batch_gradients result;
  result.loss = trainer.gradients(inputs, labels, 0, inputs.size());
  result.layers = trainer.layer_gradients();
  return result;
}

network_training training_engine(const std::string& name) {
  if (name == "onednn") return train_network_onednn;
  if (name == "dlib") return train_network;
  throw usage_error("--engine takes onednn or dlib, not \"" + name + "\"");
}
