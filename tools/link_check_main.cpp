// The main of the link checks: each library is linked whole with only the libraries it
// names, so that a call into a library above it (one it does not name) fails to link.
int main() {
    return 0;
}
