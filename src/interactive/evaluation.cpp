#include "interactive/evaluation.h"

#include <iostream>

int evaluation(std::istream& predictions, std::istream& truth) {
  int false_positives = 0;
  int false_negatives = 0;
  int true_positives = 0;
  int true_negatives = 0;
  int without_truth = 0;

  int predicted = 0;
  int expected = 0;
  while (predictions >> predicted) {
    // Once the truth runs out or holds a non-number, every later prediction
    // has no partner; comparing it with the last value read would be wrong.
    if (!(truth >> expected)) {
      ++without_truth;
      continue;
    }
    if (predicted == 1 && expected == 0) ++false_positives;
    if (predicted == 0 && expected == 1) ++false_negatives;
    if (predicted == 1 && expected == 1) ++true_positives;
    if (predicted == 0 && expected == 0) ++true_negatives;
  }

  const float correct = static_cast<float>(true_negatives + true_positives);
  const float total =
      static_cast<float>(false_positives + true_negatives + true_positives + false_negatives);
  const float accuracy = correct / total;

  std::cout << "falsePositives " << false_positives << std::endl;
  std::cout << "falseNegatives " << false_negatives << std::endl;
  std::cout << "truePositives " << true_positives << std::endl;
  std::cout << "trueNegatives " << true_negatives << std::endl;
  std::cout << "Accuracy " << accuracy << std::endl;
  return without_truth;
}
