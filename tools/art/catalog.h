// Every picture the generator makes, as independent jobs (one per sheet or
// picture group) that may run on parallel threads: each writes only its own
// files, so the output does not depend on the order they run in.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "tools/art/sheet.h"

namespace nb::art {

struct Job {
  std::string name;
  std::function<void(const Out&)> run;
};

std::vector<Job> jobs();

// Groups defined beside their art.
std::vector<Job> petJobs();
std::vector<Job> homeJobs();
std::vector<Job> modeJobs();
std::vector<Job> helpJobs();
std::vector<Job> appIconJobs();  // the app's own icons (appicons.cpp)
std::vector<Job> raceJobs();
std::vector<Job> rollJobs();
std::vector<Job> sleepJobs();

// The record banner and the score plate of the two timed games.
Pic recordBanner();
Pic scorePlate();
std::vector<Job> danceJobs();
std::vector<Job> puzzleJobs();
std::vector<Job> greetingJobs();

// Review picture: Nubik's anatomy over the home screen's touch zones.
void anatomyGallery(const Out& out);
// Review pictures of whole screens, put together from the generated asset
// tree the way the app lays them out (run after every job has written).
void mockups(const Out& out);

}  // namespace nb::art
