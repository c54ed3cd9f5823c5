#include "platform/headless/runner.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>

#include "engine/engine.h"
#include "engine/host.h"
#include "engine/utc.h"
#include "platform/headless/headless.h"

namespace nb {

namespace {

bool toNumber(const std::string& s, double& v) {
  if (s.empty()) return false;
  char* end = nullptr;
  v = std::strtod(s.c_str(), &end);
  return end && *end == 0 && std::isfinite(v);
}

// Argument shapes: N = number, W = word.
const std::map<std::string, std::pair<std::string, std::string>> kShapes = {
    // op        required  optional
    {"wait", {"N", ""}},      {"frames", {"N", ""}},    {"touch", {"WNN", "N"}},
    {"tap", {"NN", ""}},      {"drag", {"NNNNN", ""}},  {"suspend", {"", ""}},
    {"resume", {"", ""}},     {"clock", {"W", ""}},     {"mic", {"W", ""}},
    {"camera", {"W", ""}},    {"library", {"W", ""}},   {"alert", {"N", ""}},
    {"screenshot", {"W", ""}}, {"dump", {"W", ""}},    {"dismiss", {"", ""}},
};

int framesFor(double ms) { return (int)std::ceil(ms * 60.0 / 1000.0 - 1e-9); }

// Bounds of script numbers, so every conversion to a frame count, a
// coordinate or a clock reading stays defined.
constexpr double kMaxMs = 1e8;          // a wait or a drag: about 28 hours
constexpr double kMaxFrames = 6e6;      // the same in frames
constexpr double kMaxCoord = 1e6;       // touch positions, screen units
constexpr double kMaxTouchId = 1e6;
constexpr double kMaxAlertButton = 1000;
constexpr double kMaxEpoch = 1e11;      // about the year 5000


} // namespace

bool parseScript(const std::string& text, std::vector<Command>& out, std::string& err) {
  std::istringstream in(text);
  std::string raw;
  int ln = 0;
  while (std::getline(in, raw)) {
    ++ln;
    auto hash = raw.find('#');
    if (hash != std::string::npos) raw.erase(hash);
    std::istringstream ls(raw);
    std::vector<std::string> tok;
    for (std::string t; ls >> t;) tok.push_back(t);
    if (tok.empty()) continue;
    auto fail = [&](const std::string& why) {
      err = "script line " + std::to_string(ln) + ": " + why + ": " + raw;
      return false;
    };
    auto it = kShapes.find(tok[0]);
    if (it == kShapes.end()) return fail("unknown command \"" + tok[0] + "\"");
    const std::string& req = it->second.first;
    const std::string& opt = it->second.second;
    size_t nargs = tok.size() - 1;
    if (nargs < req.size() || nargs > req.size() + opt.size())
      return fail("\"" + tok[0] + "\" takes " + std::to_string(req.size()) +
                  (opt.empty() ? "" : " or " + std::to_string(req.size() + opt.size())) + " arguments");
    Command c;
    c.line = ln;
    c.op = tok[0];
    std::string shape = req + opt;
    for (size_t i = 0; i < nargs; ++i) {
      if (shape[i] == 'N') {
        double v;
        if (!toNumber(tok[i + 1], v)) return fail("\"" + tok[i + 1] + "\" is not a number");
        c.num.push_back(v);
      } else {
        c.word = tok[i + 1];
      }
    }
    if (c.op == "touch" && c.word != "began" && c.word != "moved" && c.word != "ended" && c.word != "cancelled")
      return fail("touch phase must be began, moved, ended or cancelled");
    if ((c.op == "wait" || c.op == "frames") && c.num[0] < 0) return fail("negative time");
    if (c.op == "drag" && c.num[4] < 0) return fail("negative time");
    if (c.op == "wait" && c.num[0] > kMaxMs) return fail("wait is at most " + std::to_string(long(kMaxMs)) + " ms");
    if (c.op == "frames" && c.num[0] > kMaxFrames)
      return fail("frames is at most " + std::to_string(long(kMaxFrames)));
    if (c.op == "drag" && c.num[4] > kMaxMs) return fail("a drag lasts at most " + std::to_string(long(kMaxMs)) + " ms");
    if (c.op == "touch" || c.op == "tap" || c.op == "drag") {
      size_t coords = c.op == "drag" ? 4 : 2;
      for (size_t i = 0; i < coords; ++i)
        if (std::fabs(c.num[i]) > kMaxCoord) return fail("positions lie within -1000000 to 1000000");
      if (c.op == "touch" && c.num.size() > 2 &&
          (c.num[2] < 0 || c.num[2] > kMaxTouchId || c.num[2] != std::floor(c.num[2])))
        return fail("touch id must be a whole number from 0 to 1000000");
    }
    if (c.op == "alert" && (c.num[0] < 1 || c.num[0] > kMaxAlertButton || c.num[0] != std::floor(c.num[0])))
      return fail("alert button must be a whole number from 1 to 1000");
    if (c.op == "clock") {
      double v;
      if (c.word.size() < 2 || (c.word[0] != '+' && c.word[0] != '=' && c.word[0] != '-') ||
          !toNumber(c.word.substr(1), v) || v < 0)
        return fail("clock takes +SECONDS, -SECONDS or =EPOCH");
      if (v > kMaxEpoch) return fail("clock values are at most 100000000000 seconds");
    }
    out.push_back(c);
  }
  return true;
}

namespace {

struct Options {
  HeadlessConfig cfg;
  uint64_t seed = 1;
  std::string script;
  std::string audioOut;
  bool fromNotification = false;
};

bool parseOptions(int argc, char** argv, Options& o, std::string& err) {
#ifdef NB_DEFAULT_ASSETS
  o.cfg.assets = NB_DEFAULT_ASSETS;
#endif
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto value = [&](std::string& v) {
      if (i + 1 >= argc) {
        err = "option " + a + " needs a value";
        return false;
      }
      v = argv[++i];
      return true;
    };
    std::string v;
    if (a == "--headless") continue;
    if (a == "--launched-from-notification") {
      o.fromNotification = true;
      continue;
    }
    if (!value(v)) return false;
    double num;
    if (a == "--docs") o.cfg.docs = v;
    else if (a == "--assets") o.cfg.assets = v;
    else if (a == "--script") o.script = v;
    else if (a == "--audio-out") o.audioOut = v;
    else if (a == "--screen") {
      int w = 0, h = 0;
      char x = 0;
      std::istringstream s(v);
      if (!(s >> w >> x >> h) || x != 'x' || w <= 0 || h <= 0 || w > 8192 || h > 8192) {
        err = "--screen takes WIDTHxHEIGHT in pixels, not \"" + v + "\"";
        return false;
      }
      o.cfg.screenW = w, o.cfg.screenH = h;
    } else if (a == "--pixel-ratio") {
      char* end = nullptr;
      double r = std::strtod(v.c_str(), &end);
      if (v.empty() || *end || !(r >= 0.25 && r <= 8)) {
        err = "--pixel-ratio takes device pixels per CSS pixel, from 0.25 to 8";
        return false;
      }
      o.cfg.pixelsPerPoint = float(r);
    } else if (a == "--tall") {
      if (v != "yes" && v != "no") {
        err = "--tall takes yes or no";
        return false;
      }
      o.cfg.tall = v == "yes";
    } else if (a == "--platform") {
      if (v != "ios" && v != "android" && v != "simulator" && v != "other") {
        err = "--platform takes ios, android, simulator or other";
        return false;
      }
      o.cfg.platform = v;
    } else if (a == "--epoch") {
      if (!toNumber(v, num) || num < 0 || num > kMaxEpoch) {
        err = "--epoch takes seconds since 1970, at most 100000000000";
        return false;
      }
      o.cfg.epoch = num;
    } else if (a == "--seed") {
      if (!toNumber(v, num) || num < 0 || num > 9007199254740992.0 || num != std::floor(num)) {
        err = "--seed takes a whole number from 0 to 2^53";
        return false;
      }
      o.seed = (uint64_t)num;
    } else {
      err = "unknown option " + a;
      return false;
    }
  }
  return true;
}

} // namespace

// The headless dump: the host's own keys plus what the fake devices saw.
nlohmann::json dumpState(Host& h, HeadlessPlatform& p) {
  nlohmann::json d = h.dump();
  if (p.alert)
    d["alert"] = {{"title", p.alert->title}, {"message", p.alert->message}, {"buttons", p.alert->buttons}};
  nlohmann::json mails = nlohmann::json::array();
  for (auto& sent : p.mails) {
    const MailRequest& m = sent.req;
    nlohmann::json att = nlohmann::json::array();
    for (size_t i = 0; i < m.attachments.size(); ++i) {
      const std::string& path = m.attachments[i].path;
      size_t slash = path.find_last_of('/');
      att.push_back({{"name", slash == std::string::npos ? path : path.substr(slash + 1)},
                     {"path", path},
                     {"type", m.attachments[i].type},
                     {"size", i < sent.sizes.size() ? sent.sizes[i] : -1}});
    }
    mails.push_back({{"to", m.to}, {"subject", m.subject}, {"body", m.body}, {"isBodyHtml", m.isBodyHtml},
                     {"attachments", att}});
  }
  d["mails"] = mails;
  nlohmann::json delivered = nlohmann::json::array();
  for (auto& n : p.delivered)
    delivered.push_back(
        {{"at", isoUtc(n.at)}, {"alert", n.alert}, {"badge", n.badge}, {"sound", n.sound}, {"data", n.data}});
  d["deliveredNotifications"] = delivered;
  nlohmann::json writes = nlohmann::json::array();
  for (auto& w : p.photoWrites)
    writes.push_back({{"from", w.from}, {"kept", w.kept}, {"size", w.size}, {"width", w.width}, {"height", w.height}});
  d["photoWrites"] = writes;
  d["photoRequests"] = p.photoRequests;
  return d;
}

bool readScript(const std::string& path, std::vector<Command>& out, std::string& err) {
  std::stringstream ss;
  if (path == "-") {
    ss << std::cin.rdbuf();
  } else {
    std::ifstream f(path, std::ios::binary);
    if (!f) {
      err = "cannot read script " + path;
      return false;
    }
    ss << f.rdbuf();
  }
  return parseScript(ss.str(), out, err);
}

int runHeadless(int argc, char** argv, AppFactory make) {
  Options o;
  std::string err;
  if (!parseOptions(argc, argv, o, err)) {
    std::fprintf(stderr, "nubik: %s\n", err.c_str());
    return 2;
  }
  std::vector<Command> cmds;
  if (!o.script.empty() && !readScript(o.script, cmds, err)) {
    std::fprintf(stderr, "nubik: %s\n", err.c_str());
    return 2;
  }
  std::fflush(stdout);

  HeadlessPlatform plat(o.cfg);
  HostOptions ho;
  ho.seed = o.seed;
  ho.audioOut = o.audioOut;
  ho.headlessAudio = true;
  Host host(plat, ho);
  LaunchOptions lo;
  lo.launchedFromNotification = o.fromNotification;
  plat.capture = [&](float x, float y, float w, float h, Image& out) {
    return host.capture(x, y, w, h, o.cfg.screenW, o.cfg.screenH, out);
  };
  host.launch(make, lo);

  auto frame = [&] {
    host.frame();
    plat.advance(1.0 / 60.0);
  };
  auto frames = [&](int n) {
    for (int i = 0; i < n; ++i) frame();
  };
  int status = 0;
  for (const Command& c : cmds) {
    auto fail = [&](const std::string& why, int code) {
      std::fprintf(stderr, "nubik: script line %d: %s\n", c.line, why.c_str());
      status = code;
    };
    Engine& e = host.eng;
    if (c.op == "wait") frames(framesFor(c.num[0]));
    else if (c.op == "frames") frames((int)c.num[0]);
    else if (c.op == "touch") {
      Phase ph = c.word == "began" ? Phase::Began : c.word == "moved" ? Phase::Moved
               : c.word == "ended" ? Phase::Ended : Phase::Cancelled;
      e.touch(ph, c.num.size() > 2 ? (int)c.num[2] : 1, (float)c.num[0], (float)c.num[1]);
      frame();
    } else if (c.op == "tap") {
      e.touch(Phase::Began, 1, (float)c.num[0], (float)c.num[1]);
      frame();
      e.touch(Phase::Ended, 1, (float)c.num[0], (float)c.num[1]);
      frame();
    } else if (c.op == "drag") {
      float x1 = (float)c.num[0], y1 = (float)c.num[1], x2 = (float)c.num[2], y2 = (float)c.num[3];
      int n = std::max(1, framesFor(c.num[4]));
      e.touch(Phase::Began, 1, x1, y1);
      frame();
      for (int i = 1; i <= n; ++i) {
        float k = (float)i / n;
        e.touch(Phase::Moved, 1, x1 + (x2 - x1) * k, y1 + (y2 - y1) * k);
        frame();
      }
      e.touch(Phase::Ended, 1, x2, y2);
      frame();
    } else if (c.op == "suspend") host.suspend();
    else if (c.op == "resume") host.resume();
    else if (c.op == "clock") {
      double v = std::strtod(c.word.c_str() + 1, nullptr);
      if (c.word[0] == '=') plat.setWall(v);
      else plat.advance(c.word[0] == '+' ? v : -v);
    } else if (c.op == "mic") {
      if (!host.setMicInput(c.word)) fail("cannot read microphone input " + c.word, 2);
    } else if (c.op == "camera") {
      plat.cameraPresent = c.word != "absent";
      plat.cameraPicture = (c.word == "none" || c.word == "absent") ? "" : c.word;
    } else if (c.op == "library") {
      plat.libraryPicture = c.word == "none" ? "" : c.word;
    } else if (c.op == "alert") {
      std::string why;
      if (!plat.pressAlert((int)c.num[0], why)) fail("alert " + std::to_string((int)c.num[0]) + ": " + why, 2);
    } else if (c.op == "dismiss") {
      std::string why;
      if (!plat.pressAlert(0, why)) fail("dismiss: " + why, 2);
    } else if (c.op == "screenshot") {
      if (!host.screenshot(c.word, o.cfg.screenW, o.cfg.screenH)) fail("cannot write " + c.word, 1);
    } else if (c.op == "dump") {
      std::ofstream f(c.word, std::ios::binary);
      f << dumpState(host, plat).dump(1) << "\n";
      if (!f) fail("cannot write " + c.word, 1);
    }
    if (status) break;
  }
  host.finish();
  std::fflush(stdout);
  return status;
}

} // namespace nb
