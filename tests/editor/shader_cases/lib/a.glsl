float a = 1.0;
