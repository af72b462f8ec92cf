cst_version = "0.3.1.2975"
