// Tests for this part are added with its implementation.
