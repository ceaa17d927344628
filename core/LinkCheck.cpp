// The program of a layer's link check: it links every object of the layer and nothing above it.
int main() {
    return 0;
}
