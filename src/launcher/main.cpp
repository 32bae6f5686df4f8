#include "staging.h"

int main() {
    return run_launcher();
}
